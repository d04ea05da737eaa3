#include "tools/census/provenance.h"

#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "tools/census/sourcecommit.h"
#include "tools/census/version.h"

namespace census {

namespace {

// A word a shell would split or expand is quoted, so that the line can be
// run again as it stands.
std::string shellword(const std::string& w) {
  if (!w.empty() && w.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-.,/:=+@%") ==
                        std::string::npos)
    return w;
  std::string q = "'";
  for (const char c : w) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Read from /proc rather than handed down by every main: the tools run on
// the operator's Linux machine, and a command line seen there is exactly
// the one that ran.  The program is named without the directory it was
// started from: a published census must not carry its author's paths, and
// the version line already says which build it was.
std::string commandline() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string line, word;
  for (bool program = true; std::getline(in, word, '\0'); program = false) {
    if (program && word.find('/') != std::string::npos) word = word.substr(word.rfind('/') + 1);
    line += (line.empty() ? "" : " ") + shellword(word);
  }
  return line.empty() ? "unknown" : line;
}

std::string processor() {
  std::ifstream in("/proc/cpuinfo");
  std::string model;
  for (std::string line; std::getline(in, line);) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    key.erase(key.find_last_not_of(" \t") + 1);
    // x86 names its model; arm kernels give a "Hardware" or only the
    // implementer and part numbers.
    if (key == "model name" || key == "Hardware" || (model.empty() && key == "CPU part")) {
      model = line.substr(colon + 1);
      model.erase(0, model.find_first_not_of(" \t"));
      if (key != "CPU part") break;
    }
  }
  if (model.empty()) model = "unknown processor";
  const unsigned cores = std::thread::hardware_concurrency();
  return model + ", " + std::to_string(cores) + " logical cores";
}

std::string utcnow() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char b[32];
  std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return b;
}

}  // namespace

Provenance provenance() {
  Provenance p;
  p.version = appversion;
  p.results = resultsversion;
  p.commit = sourcecommit;
  p.modified = sourcemodified;
  p.build = buildtype;
  p.compiler = compiler;
  p.date = utcnow();
  p.host = processor();
  p.command = commandline();
  return p;
}

std::string provenancejson(const Provenance& p) {
  const nlohmann::ordered_json j = {{"application_version", p.version}, {"results_version", p.results},
                                    {"commit", p.commit},           {"modified", p.modified},
                                    {"build", p.build},             {"compiler", p.compiler},
                                    {"date", p.date},               {"host", p.host},
                                    {"command", p.command}};
  // A command line is bytes, not always UTF-8 (a directory's name): such a
  // byte is written as U+FFFD rather than ending the merge.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string provenancetext(const Provenance& p, const std::string& indent) {
  std::string t;
  auto line = [&](const char* key, const std::string& value) {
    char b[32];
    std::snprintf(b, sizeof b, "%-13s", key);
    t += indent + b + value + "\n";
  };
  line("programs", "treecensus " + p.version + ", results version " + std::to_string(p.results));
  line("source", "commit " + p.commit + (p.modified ? " with local changes" : ""));
  line("build", p.build + ", " + p.compiler);
  line("written", p.date);
  line("host", p.host);
  line("command", p.command);
  return t;
}

std::string provenanceline(const Provenance& p) {
  return "treecensus " + p.version + ", results version " + std::to_string(p.results) + ", commit " +
         p.commit.substr(0, 12) + (p.modified ? " with local changes" : "") + ", " + p.build + ", " + p.compiler +
         ", " + p.date + ", " + p.host;
}

}  // namespace census
