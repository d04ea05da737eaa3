#include "tools/census/manifest.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app/record.h"
#include "tools/census/cli.h"

namespace census {

const Unit* Manifest::find(const std::string& name) const {
  for (const Unit& u : units)
    if (u.name == name) return &u;
  return nullptr;
}

namespace {
// A tree column: exactly `node` depths in character form.
bool depths(const std::string& t, int node, int8_t* seq) {
  return static_cast<int>(t.size()) == node && fromchars(t.c_str(), node, seq, 0, maxnode);
}

bool number(const std::string& t, int64_t lo, int64_t hi, int64_t& v) {
  if (t.empty() || t.size() > 20) return false;
  for (const char c : t)
    if (c < '0' || c > '9') return false;
  errno = 0;
  const long long x = std::strtoll(t.c_str(), nullptr, 10);
  if (errno || x < lo || x > hi) return false;
  v = x;
  return true;
}
}  // namespace

std::string readmanifest(const std::string& path, Manifest& m) {
  m = Manifest{};
  std::ifstream in(path);
  if (!in) return path + ": can't be opened: " + std::strerror(errno);
  std::string line;
  int lineno = 0;
  auto fault = [&](const std::string& what) { return path + ":" + std::to_string(lineno) + ": " + what; };
  while (std::getline(in, line)) {
    ++lineno;
    if (line.empty()) continue;
    if (line[0] == '#') {
      m.header.push_back(line.substr(1));
      int n = 0;
      if (m.node == 0 && std::sscanf(line.c_str(), "# census of free trees with %d nodes", &n) == 1) {
        if (n < 3 || n > maxnode) return fault("node count out of range 3 to 39");
        m.node = n;
      }
      continue;
    }
    if (m.node == 0) return fault("a unit before the header that gives the node count");
    // name start heads seed trees last [end]; columns a later wugen adds are ignored.
    std::istringstream f(line);
    std::string name, start, heads, seed, trees, last;
    if (!(f >> name >> start >> heads >> seed >> trees >> last)) return fault("fewer than six columns");
    Unit u;
    int64_t v = 0;
    u.name = name;
    u.index = static_cast<int64_t>(m.units.size());
    if (!depths(start, m.node, u.start) || !depths(last, m.node, u.last))
      return fault("a tree that is not " + std::to_string(m.node) + " depths in character form");
    if (!number(heads, 1, INT64_MAX, u.heads)) return fault("heads not a positive number");
    if (!number(seed, 0, UINT32_MAX, v)) return fault("seed not a number from 0 to 4294967295");
    u.seed = static_cast<uint32_t>(v);
    if (!number(trees, 1, INT64_MAX, u.trees)) return fault("trees not a positive number");
    // A seventh column names the unit's end tree: the unit stops on it,
    // inside its head or not; it is the last tree.
    if (std::string end; f >> end) {
      int8_t seq[cap] = {};
      if (end.size() == static_cast<size_t>(m.node) && depths(end, m.node, seq)) {
        if (end != last) return fault("an end tree other than the last tree");
        u.ends = true;
      }
    }
    if (m.find(name)) return fault("unit " + name + " listed twice");
    m.units.push_back(u);
  }
  if (in.bad()) return path + ": can't be read";
  if (m.node == 0) return path + ": no header line giving the node count";
  return "";
}

std::string partname(const std::string& unit, int part) {
  return part == 0 ? unit : unit + "_p" + std::to_string(part);
}

void splitpart(const std::string& wuname, std::string& unit, int& part) {
  unit = wuname;
  part = 0;
  const size_t p = wuname.rfind("_p");
  if (p == std::string::npos || p + 2 >= wuname.size() || wuname.size() - p > 8) return;
  int k = 0;
  for (size_t i = p + 2; i < wuname.size(); ++i) {
    if (wuname[i] < '0' || wuname[i] > '9') return;
    k = k * 10 + (wuname[i] - '0');
  }
  if (k < 1 || wuname[p + 2] == '0') return;
  unit = wuname.substr(0, p);
  part = k;
}

namespace {
// The directory above the program's own bin/.
std::string parentofself() {
  const std::string bin = selfdir();
  if (bin == ".") return "..";
  const size_t slash = bin.rfind('/');
  return slash == std::string::npos || slash == 0 ? "/" : bin.substr(0, slash);
}
}  // namespace

std::vector<std::string> censusdirs(const std::string& given) {
  std::string list = given;
  if (list.empty()) {
    const char* env = std::getenv("TREECENSUS_CENSUS");
    list = env && *env ? env : parentofself() + "/treecensus";
  }
  std::vector<std::string> dirs;
  size_t i = 0;
  while (i <= list.size()) {
    size_t j = list.find(':', i);
    if (j == std::string::npos) j = list.size();
    if (j > i) dirs.push_back(list.substr(i, j - i));
    i = j + 1;
  }
  return dirs;
}

std::string projectdir() {
  const char* env = std::getenv("TREECENSUS_PROJECT");
  return env && *env ? env : parentofself();
}

namespace {
// "p<k>_" with k >= 1 written without leading zeros; k, or 0.
int partprefix(const std::string& s, size_t at) {
  if (at >= s.size() || s[at] != 'p' || at + 1 >= s.size() || s[at + 1] < '1' || s[at + 1] > '9') return 0;
  int k = 0;
  size_t i = at + 1;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9' && i < at + 8; ++i) k = k * 10 + (s[i] - '0');
  return i < s.size() && s[i] == '_' ? k : 0;
}
}  // namespace

std::string lookupfile(const std::vector<std::string>& dirs, const std::string& path, Lookup& l,
                       std::string& wuname) {
  l = Lookup{};
  wuname.clear();
  const size_t slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t best = 0;
  for (const std::string& d : dirs) {
    const std::string manifest = d + "/manifest.txt";
    if (access(manifest.c_str(), F_OK) != 0) continue;
    Manifest m;
    if (std::string fault = readmanifest(manifest, m); !fault.empty()) return fault;
    const Unit* found = nullptr;
    for (const Unit& u : m.units)
      if (u.name.size() > best && base.size() > u.name.size() && base[u.name.size()] == '_' &&
          base.compare(0, u.name.size(), u.name) == 0) {
        best = u.name.size();
        found = &u;
      }
    if (!found) continue;
    const std::string name = found->name;
    l.manifest = std::move(m);
    l.found = l.manifest.find(name);
    l.dir = d;
    l.unit = name;
    l.part = partprefix(base, name.size() + 1);
    wuname = partname(name, l.part);
  }
  return "";
}

std::string lookupwu(const std::vector<std::string>& dirs, const std::string& given, Lookup& l,
                     std::string& wuname) {
  if (given.find('/') != std::string::npos) {
    l = Lookup{};
    wuname.clear();
    return "";
  }
  return lookupfile(dirs, given + "_", l, wuname);
}

std::string notfound(const std::vector<std::string>& dirs, const std::string& what) {
  std::string have;
  for (const std::string& d : dirs)
    if (access((d + "/manifest.txt").c_str(), F_OK) == 0) have += (have.empty() ? "" : ", ") + d + "/manifest.txt";
  if (have.empty()) {
    std::string where;
    for (const std::string& d : dirs) where += (where.empty() ? "" : ", ") + d;
    return "no census manifest (manifest.txt) in " + (where.empty() ? std::string("no directory") : where) +
           ": give the census directory with TREECENSUS_CENSUS or --census, or put wugen's plan there";
  }
  return "no unit of " + have + " for " + what + ": the census directory holds another census (see TREECENSUS_CENSUS)";
}

}  // namespace census
