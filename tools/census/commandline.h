// Command lines of the tools, parsed by CLI11.  Every tool answers --help
// with its usage and exits 0, and refuses a wrong command line with a
// message on standard error and exit status 2.
#pragma once

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace cli {

// -1 when the command line is sound and the tool goes on; else the exit
// status: 0 after --help (printed to stdout), 2 after a wrong command line
// (the fault, after the tool's name, and a hint on stderr).
inline int parse(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "%s: %s\nusage: see %s --help\n", app.get_name().c_str(), e.what(), app.get_name().c_str());
    return 2;
  }
  return -1;
}

// Flushes a stream the tool writes its output to; false, with a message
// naming the tool, when the output could not all be written (a full disk,
// a closed pipe), so that the tool can exit non-zero.
// errno is left as the failed write set it, which is what the message tells.
inline bool flushed(FILE* f, const char* tool, const char* what) {
  if (std::fflush(f) == 0 && !std::ferror(f)) return true;
  std::fprintf(stderr, "%s: can't write %s: %s\n", tool, what, errno ? std::strerror(errno) : "write error");
  return false;
}

}  // namespace cli
