#include "tools/census/operatorwait.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace census {

const char* const operatorfix =
    "put the census directory in place (treecensus/ in the project, or TREECENSUS_CENSUS for the daemons), "
    "with wugen's manifest.txt readable, and the uploads readable by the daemons' user (the web server's user "
    "in the project's group, upload/ as make_project left it)";

namespace {
// The parent of process `pid`, from /proc; 0 when not known.
pid_t parentof(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  char state = 0;
  long ppid = 0;
  if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) != 2) return 0;
  return static_cast<pid_t>(ppid);
}

bool alive(pid_t pid) { return pid <= 1 || kill(pid, 0) == 0 || errno != ESRCH; }

// Whether process `pid` is one of BOINC's script daemons (the kernel keeps
// 15 characters of a name).
bool scriptdaemon(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  return std::getline(in, name) && (name.rfind("script_validat", 0) == 0 || name.rfind("script_assimil", 0) == 0);
}
}  // namespace

std::string waitformend(const char* tool, const std::function<std::string()>& fault) {
  std::string why = fault();
  if (why.empty()) return why;
  double bound = -1;
  if (const char* v = std::getenv("TREECENSUS_FAULT_WAIT"); v && *v) {
    char* end = nullptr;
    bound = std::strtod(v, &end);
    if (*end != '\0' || !(bound >= 0)) bound = 0;
  }
  // script_validator and script_assimilator run the program through a
  // shell: the daemon is the parent or the parent's parent.  One run by
  // hand from a terminal still waits; the operator at a terminal with no
  // daemon above gets the answer at once.
  const pid_t parent = getppid(), grand = parentof(parent);
  if (bound == 0 || (isatty(0) && !scriptdaemon(parent) && !scriptdaemon(grand))) return why;
  const auto start = std::chrono::steady_clock::now();
  double pause = 2;
  for (;;) {
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (bound > 0 && waited >= bound) {
      std::fprintf(stderr, "%s: OPERATOR FAULT still there after %.0f s (TREECENSUS_FAULT_WAIT): %s\n", tool, waited,
                   why.c_str());
      return why;
    }
    std::fprintf(stderr,
                 "%s: OPERATOR FAULT, nothing is decided for this result until it is mended: %s.  To mend: %s.  "
                 "Checking again in %.0f s (waiting %.0f s so far).\n",
                 tool, why.c_str(), operatorfix, pause, waited);
    std::fflush(stderr);
    // Slept in short steps, so that a daemon stopped meanwhile is seen.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(pause);
    while (std::chrono::steady_clock::now() < until) {
      if (getppid() != parent || !alive(parent) || !alive(grand)) {
        std::fprintf(stderr, "%s: the daemon that asked is gone; stopping\n", tool);
        return why;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    pause = pause * 2 > 30 ? 30 : pause * 2;
    why = fault();
    if (why.empty()) {
      std::fprintf(stderr, "%s: mended; going on\n", tool);
      return why;
    }
  }
}

std::string uploadpermission(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
    return "";
  }
  if (errno != EACCES && errno != EPERM) return "";
  return path + ": " + std::strerror(errno) + ": the daemons' user may not read this upload";
}

}  // namespace census
