/*
 * Completes a census's evidence and turns an outside verifier's answer into an EvidenceCheck. The
 * settled labellings are written and closed first, since the verifier would otherwise meet an
 * unfinished stream. The verifier then runs as a child process in the census directory, and its
 * exit status and printed text together decide the verdict.
 */
#include "tools/evidence/check.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>

#include "tools/evidence/evidence.h"

namespace evidence {

namespace {

constexpr const char* listingfile = "evidence.sha256";

// Only resolutions with the verdict `labelled` give a line. addline returns nothing, so a write
// fault on the way shows up in what close returns.
std::string writesettled(const std::string& dir, const census::Settled& s) {
  Writer w;
  if (std::string e = w.open(dir + "/" + settledfile); !e.empty()) return e;
  auto add = [&](const census::Resolution& r) {
    if (r.verdict != census::Verdict::labelled) return;
    const std::string line = r.tree + " " + r.labelling;
    w.addline(line.data(), line.size());
  };
  add(s.path);
  for (const census::Resolution& r : s.hard) add(r);
  return w.close();
}

// The verifier's standard output, its exit status in `status` (-1: it
// could not be started).
std::string run(const std::string& dir, const std::vector<std::string>& args, int& status) {
  int fd[2];
  status = -1;
  if (pipe(fd) != 0) return std::string("pipe: ") + std::strerror(errno);
  const pid_t pid = fork();
  if (pid < 0) return std::string("fork: ") + std::strerror(errno);
  if (pid == 0) {
    close(fd[0]);
    // execv comes after chdir, so a relative verifier path is looked up from `dir`. Status 127
    // tells check that the verifier never started.
    if (dup2(fd[1], 1) < 0 || chdir(dir.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // While the parent held this write end, read would never report the end of the output.
  close(fd[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(fd[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd[0]);
  int st = 0;
  // The output is drained before this wait, as a child blocked on a full pipe would never exit.
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  // A child killed by signal 9 gives 137, which check reports as failed.
  status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return out;
}

}  // namespace

census::EvidenceCheck check(const std::string& dir, int node, const census::Settled& s, int jobs,
                            const std::string& verifier) {
  census::EvidenceCheck c;
  c.asked = true;
  c.command = "treeverify " + std::to_string(node) + " .";
  if (std::string e = writesettled(dir, s); !e.empty()) {
    c.verdict = "NOT checked independently: can't write " + e;
    return c;
  }
  const auto begun = std::chrono::steady_clock::now();
  int status = 0;
  const std::string out = run(dir, {verifier, "-j", std::to_string(jobs), "--list", listingfile, std::to_string(node), "."}, status);
  c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  std::string last, refused;
  std::istringstream lines(out);
  for (std::string l; std::getline(lines, l);) {
    if (!l.empty()) last = l;
    // The first refusal is kept; 9 is the length of "refused: ".
    if (refused.empty() && l.rfind("refused: ", 0) == 0) refused = l.substr(9);
  }
  const std::string ok = "checked independently: ";
  long long count = 0;
  char digest[65] = {};
  // Exit status 0 alone is not enough: the last non-empty line must also yield both the count and
  // the digest.
  if (status == 0 && last.rfind(ok, 0) == 0 &&
      std::sscanf(last.c_str() + ok.size(), "%lld labellings, digest %64[0-9a-f]", &count, digest) == 2) {
    c.passed = true;
    c.labellings = count;
    c.digest = digest;
    c.listing = listingfile;
    c.verdict = last;
  } else if (status == 1) {
    c.listing = listingfile;
    c.verdict = "NOT checked independently: the verifier refused the evidence" + (refused.empty() ? "" : ": " + refused);
  } else {
    c.verdict = "NOT checked independently: " + verifier + (status < 0 || status == 127 ? " could not be run" : " failed");
  }
  return c;
}

}  // namespace evidence
