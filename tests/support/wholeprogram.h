// Helpers for tests that run a built program in a fresh temporary directory
// and compare the files it leaves there.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace wp {

inline std::string bindir() { return BIN_DIR; }
inline std::string goldendir() { return GOLDEN_DIR; }

// Bytes come back unchanged thanks to binary mode. A file that can't be opened reads as an empty
// string, the same as an empty one; TempDir::has tells them apart.
inline std::string readfile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writefile(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    // mkdtemp replaces the X's in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/census-test-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    // Only the variable's presence counts: even an empty value keeps the directory.
    if (!std::getenv("KEEP_TEST_DIRS")) std::filesystem::remove_all(path);
  }
  std::filesystem::path operator/(const std::string& name) const { return path / name; }
  bool has(const std::string& name) const { return std::filesystem::exists(path / name); }
  std::string read(const std::string& name) const { return readfile(path / name); }
  void write(const std::string& name, const std::string& text) const { writefile(path / name, text); }
};

struct Outcome {
  int status = -1;   // exit status, or -signal when killed
  std::string out;   // standard output
  std::string err;   // standard error
};

// Runs `program args...` in `dir` with extra environment settings.
inline Outcome run(const std::string& program, const std::filesystem::path& dir,
                   std::vector<std::pair<std::string, std::string>> env = {},
                   std::vector<std::string> args = {}) {
  // The child opens these names after its chdir, so `dir` must be absolute for both processes to
  // mean the same files.
  const std::string outfile = (dir / ".stdout").string();
  const std::string errfile = (dir / ".stderr").string();
  const pid_t pid = fork();
  if (pid == 0) {
    // _exit skips the exit handlers and stdio buffers copied from the parent. Status 127 stands
    // for any failure before the program starts.
    if (chdir(dir.c_str()) != 0) _exit(127);
    for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    FILE* f = std::fopen(outfile.c_str(), "w");
    FILE* e = std::fopen(errfile.c_str(), "w");
    if (!f || !e || dup2(fileno(f), 1) < 0 || dup2(fileno(e), 2) < 0) _exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // No PATH search is done, and the call returns only on failure.
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  Outcome o;
  // Exit status 3 gives 3; death by SIGKILL gives -9.
  o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
  o.out = readfile(outfile);
  o.err = readfile(errfile);
  // Removed so that a test finds only the program's own files.
  std::filesystem::remove(outfile);
  std::filesystem::remove(errfile);
  return o;
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  // "a\n\nb\n" gives "a", "", "b": inner empty lines stay, the final newline adds none.
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

}  // namespace wp
