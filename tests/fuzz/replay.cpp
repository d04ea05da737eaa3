// Runs a fuzz target over files and directories of inputs without
// libFuzzer, so that the seeds and the inputs that once failed are checked
// by every build, with any compiler.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

static int runfile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    std::fprintf(stderr, "can't read %s\n", path.c_str());
    return 1;
  }
  std::vector<uint8_t> data;
  for (int c; (c = std::getc(f)) != EOF;) data.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  std::fprintf(stderr, "%s\n", path.c_str());  // names the input if the target aborts
  LLVMFuzzerTestOneInput(data.data(), data.size());
  return 0;
}

int main(int argc, char** argv) {
  // Collected first: a target's initialisation may change the directory.
  std::vector<std::string> paths;
  int files = 0, faults = 0;
  for (int i = 1; i < argc; ++i) {
    char* full = realpath(argv[i], nullptr);
    struct stat st;
    if (!full || stat(full, &st) != 0) {
      std::fprintf(stderr, "no %s\n", argv[i]);
      ++faults;
      std::free(full);
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      if (DIR* d = opendir(full)) {
        while (dirent* e = readdir(d))
          if (e->d_name[0] != '.') paths.push_back(std::string(full) + "/" + e->d_name);
        closedir(d);
      }
    } else {
      paths.push_back(full);
    }
    std::free(full);
  }
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  for (const std::string& p : paths) {
    faults += runfile(p);
    ++files;
  }
  std::printf("%d inputs replayed\n", files);
  return faults ? 1 : 0;
}
