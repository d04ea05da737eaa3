#include "tools/census/manifest.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "record/record.h"
#include "tools/census/cli.h"
#include "tools/census/layout.h"

namespace census {

const Unit* Manifest::find(const std::string& name) const {
  const auto i = byname.find(name);
  return i == byname.end() ? nullptr : &units[i->second];
}

namespace {
// A tree column: exactly `node` depths in character form.
bool depths(const std::string& t, int node, int8_t* seq) {
  // The length is compared first, so fromchars is called just for text of exactly node characters.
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

// One unit line: name start heads seed trees last; columns a later wugen
// adds are ignored.  Null, or the fault.
const char* unitline(const std::string& line, int node, Unit& u, std::string& fault) {
  std::istringstream f(line);
  // name start heads seed trees last [end]; columns a later wugen adds
  // after these are ignored.
  std::string name, start, heads, seed, trees, last, end;
  if (!(f >> name >> start >> heads >> seed >> trees >> last)) return "fewer than six columns";
  int64_t v = 0;
  u.name = name;
  if (!depths(start, node, u.start) || !depths(last, node, u.last)) {
    fault = "a tree that is not " + std::to_string(node) + " depths in character form";
    return fault.c_str();
  }
  if (!number(heads, 1, INT64_MAX, u.heads)) return "heads not a positive number";
  if (!number(seed, 0, UINT32_MAX, v)) return "seed not a number from 0 to 4294967295";
  u.seed = static_cast<uint32_t>(v);
  if (!number(trees, 1, INT64_MAX, u.trees)) return "trees not a positive number";
  // A unit that ends inside a head names its end, the tree its work unit
  // stops on: a tree of the enumeration after its start, and its last.
  if (f >> end) {
    u.hasend = 1;
    if (!depths(end, node, u.end) || checkstarttree(u.end, node) ||
        std::memcmp(u.end, u.start, static_cast<size_t>(node)) >= 0)
      return "an end that is not a tree of the enumeration after the unit's start";
    if (end != last) {
      fault = "last tree " + last + " other than the unit's end " + end;
      return fault.c_str();
    }
  }
  return nullptr;
}
}  // namespace

namespace {
// The prose of an older wugen: "unit size " and one of "H heads per unit",
// "at least T trees per unit", "1/K of the expected work still to plan per
// unit, at least W", "expected work W per unit, cut by counting at C per
// tree" or "expected work W per unit[, measured on one fresh tree in P]";
// then "; seeds derived from B" or "; seed S for every unit".  A form
// counts only when it reads up to the ';', as "1/K ..." begins like "H".
bool proseplan(const std::string& h, PlanOptions& o) {
  const size_t semi = h.find(';');
  const std::string size = h.substr(0, semi), seeds = semi == std::string::npos ? "" : h.substr(semi);
  long long a = 0, b = 0;
  int end = -1;
  const auto whole = [&] { return end == static_cast<int>(size.size()); };
  const char* t = size.c_str();
  if (std::sscanf(t, " unit size %lld heads per unit%n", &a, &end), whole())
    o.heads = a;
  else if (std::sscanf(t, " unit size at least %lld trees per unit%n", &a, &end), whole())
    o.trees = a;
  else if (std::sscanf(t, " unit size 1/%lld of the expected work still to plan per unit, at least %lld%n", &a, &b, &end),
           whole())
    o.share = a, o.work = b;
  else if (std::sscanf(t, " unit size expected work %lld per unit, cut by counting at %lld per tree%n", &a, &b, &end),
           whole())
    o.work = a, o.counted = true;
  else if (std::sscanf(t, " unit size expected work %lld per unit, measured on one fresh tree in %lld%n", &a, &b, &end),
           whole())
    o.work = a, o.pilot = b;
  else if (std::sscanf(t, " unit size expected work %lld per unit%n", &a, &end), whole())
    o.work = a;
  else
    return false;
  long long seed = 0;
  if (std::sscanf(seeds.c_str(), "; seeds derived from %lld", &seed) == 1) {
    o.derived = true;
    o.seed = static_cast<uint32_t>(seed);
  } else if (std::sscanf(seeds.c_str(), "; seed %lld for every unit", &seed) == 1) {
    o.derived = false;
    o.seed = static_cast<uint32_t>(seed);
  }
  return true;
}

bool jsonplan(const std::string& h, PlanOptions& o) {
  const size_t n = std::strlen(planword);
  if (h.compare(0, n, planword) != 0) return false;
  const nlohmann::json j = nlohmann::json::parse(h.begin() + static_cast<std::ptrdiff_t>(n), h.end(), nullptr, false);
  if (!j.is_object()) return false;
  PlanOptions p;
  p.node = o.node;
  try {
    p.heads = j.value("heads", p.heads);
    p.trees = j.value("trees", p.trees);
    p.work = j.value("work", p.work);
    p.share = j.value("share", p.share);
    p.pilot = j.value("pilot", p.pilot);
    p.counted = j.value("counted", p.counted);
    p.derived = j.value("derived", p.derived);
    p.seed = j.value("seed", p.seed);
  } catch (const nlohmann::json::exception&) {
    return false;
  }
  o = p;
  return true;
}
}  // namespace

PlanOptions headerplan(const std::vector<std::string>& header, int node) {
  PlanOptions o;
  o.node = node;
  for (const std::string& h : header)
    if (jsonplan(h, o)) return o;
  for (const std::string& h : header) proseplan(h, o);
  return o;
}

ManifestReader::~ManifestReader() {
  if (f_) std::fclose(f_);
  std::free(line_);
}

std::string ManifestReader::open(const std::string& path) {
  path_ = path;
  f_ = std::fopen(path.c_str(), "r");
  if (!f_) return fault_ = path + ": can't be opened: " + std::strerror(errno);
  return "";
}

bool ManifestReader::next(Unit& u) {
  if (!f_ || !fault_.empty()) return false;
  auto faulted = [&](const std::string& what) {
    fault_ = path_ + ":" + std::to_string(lineno_) + ": " + what;
    return false;
  };
  for (;;) {
    const int64_t here = at_;
    const ssize_t n = getline(&line_, &cap_, f_);
    if (n < 0) {
      if (std::ferror(f_)) fault_ = path_ + ": can't be read";
      else if (node_ == 0) fault_ = path_ + ": no header line giving the node count";
      return false;
    }
    at_ += n;
    ++lineno_;
    std::string line(line_, static_cast<size_t>(n));
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (line.empty()) continue;
    if (line[0] == '#') {
      header_.push_back(line.substr(1));
      if (header_.back() == fannedheader) fanned_ = true;
      int k = 0;
      if (node_ == 0 && std::sscanf(line.c_str(), "# census of free trees with %d nodes", &k) == 1) {
        if (k < 3 || k > maxnode) return faulted("node count out of range 3 to 39");
        node_ = k;
      }
      continue;
    }
    if (node_ == 0) return faulted("a unit before the header that gives the node count");
    u = Unit{};
    std::string why;
    if (const char* bad = unitline(line, node_, u, why)) return faulted(bad);
    u.index = units_++;
    offset_ = here;
    return true;
  }
}

std::string readmanifest(const std::string& path, Manifest& m) {
  m = Manifest{};
  ManifestReader r;
  if (std::string fault = r.open(path); !fault.empty()) return fault;
  Unit u;
  while (r.next(u)) {
    if (m.byname.count(u.name)) return path + ":" + std::to_string(r.lineno()) + ": unit " + u.name + " listed twice";
    m.byname.emplace(u.name, m.units.size());
    m.units.push_back(u);
  }
  if (!r.fault().empty()) return r.fault();
  m.node = r.node();
  m.fanned = r.fanned();
  m.header = r.header();
  m.count = static_cast<int64_t>(m.units.size());
  return "";
}

namespace {

uint64_t namehash(const char* s, size_t n) {
  uint64_t h = 14695981039346656037ULL;  // FNV-1a
  for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(s[i])) * 1099511628211ULL;
  return h;
}

// manifest.idx: this header, then one entry per unit, sorted by hash and
// number.  The manifest it was built from is told by its size, inode and
// modification time: any other manifest builds the index again.
struct IndexHeader {
  char magic[8];
  int64_t size, inode, mtimesec, mtimensec;
  int64_t node, units, fanned;
};
constexpr char indexmagic[8] = {'t', 'c', 'm', 'i', 'd', 'x', '1', '\n'};

bool samemanifest(const IndexHeader& h, const struct stat& st) {
  return std::memcmp(h.magic, indexmagic, sizeof indexmagic) == 0 && h.size == st.st_size &&
         h.inode == static_cast<int64_t>(st.st_ino) && h.mtimesec == st.st_mtim.tv_sec &&
         h.mtimensec == st.st_mtim.tv_nsec;
}
}  // namespace

ManifestIndex::~ManifestIndex() {
  if (map_) munmap(map_, mapsize_);
  if (fd_ >= 0) close(fd_);
}

namespace {

// The manifest line at `offset`, without its line end.
bool lineat(int fd, int64_t offset, std::string& line) {
  line.clear();
  char buf[512];
  for (;;) {
    const ssize_t n = pread(fd, buf, sizeof buf, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return !line.empty();
    if (const void* nl = std::memchr(buf, '\n', static_cast<size_t>(n))) {
      line.append(buf, static_cast<const char*>(nl) - buf);
      return true;
    }
    line.append(buf, static_cast<size_t>(n));
    offset += n;
  }
}

}  // namespace

std::string ManifestIndex::open(const std::string& dir) {
  path_ = dir + "/manifest.txt";
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) return path_ + ": can't be opened: " + std::strerror(errno);
  const std::string idx = dir + "/manifest.idx";
  if (const int i = ::open(idx.c_str(), O_RDONLY | O_CLOEXEC); i >= 0) {
    IndexHeader h;
    struct stat is;
    if (fstat(i, &is) == 0 && pread(i, &h, sizeof h, 0) == static_cast<ssize_t>(sizeof h) && samemanifest(h, st) &&
        h.units >= 0 && static_cast<uint64_t>(is.st_size) == sizeof h + static_cast<uint64_t>(h.units) * sizeof(Entry)) {
      void* map = mmap(nullptr, static_cast<size_t>(is.st_size), PROT_READ, MAP_SHARED, i, 0);
      if (map != MAP_FAILED) {
        map_ = map;
        mapsize_ = static_cast<size_t>(is.st_size);
        entries_ = reinterpret_cast<const Entry*>(static_cast<const char*>(map) + sizeof h);
        node_ = static_cast<int>(h.node);
        units_ = h.units;
        fanned_ = h.fanned != 0;
      }
    }
    close(i);
    if (map_) return "";
  }
  if (std::string fault = build(st); !fault.empty()) return fault;
  IndexHeader h{};
  std::memcpy(h.magic, indexmagic, sizeof indexmagic);
  h.size = st.st_size;
  h.inode = static_cast<int64_t>(st.st_ino);
  h.mtimesec = st.st_mtim.tv_sec;
  h.mtimensec = st.st_mtim.tv_nsec;
  h.node = node_;
  h.units = units_;
  h.fanned = fanned_;
  // A census directory the program may not write into still works, at the
  // cost of the whole manifest on every call.
  AtomicWriter w;
  if (w.open(idx, false) == 0 && w.write(reinterpret_cast<const char*>(&h), sizeof h) == 0 &&
      w.write(reinterpret_cast<const char*>(built_.data()), built_.size() * sizeof(Entry)) == 0)
    w.commit();
  return "";
}

std::string ManifestIndex::build(const struct stat& st) {
  ManifestReader r;
  if (std::string fault = r.open(path_); !fault.empty()) return fault;
  std::vector<Entry>& seen = built_;
  seen.reserve(static_cast<size_t>(st.st_size / 100));
  Unit u;
  while (r.next(u)) seen.push_back({namehash(u.name.data(), u.name.size()), r.offset(), u.index});
  std::sort(seen.begin(), seen.end(), [](const Entry& x, const Entry& y) {
    return x.hash != y.hash ? x.hash < y.hash : x.index < y.index;
  });
  // The unit listed twice that readmanifest meets first: the one whose
  // second line comes first.  Such a line before the first bad line is
  // that line's fault too, as readmanifest reports the first fault in the
  // manifest's order.
  const Entry* twice = nullptr;
  std::string twicename, a, b;
  for (size_t i = 0; i + 1 < seen.size(); ++i)
    for (size_t j = i + 1; j < seen.size() && seen[j].hash == seen[i].hash; ++j) {
      if (twice && seen[j].index >= twice->index) continue;
      if (!lineat(fd_, seen[i].offset, a) || !lineat(fd_, seen[j].offset, b)) continue;
      std::istringstream fa(a), fb(b);
      std::string na, nb;
      fa >> na;
      fb >> nb;
      if (na == nb) {
        twice = &seen[j];
        twicename = na;
      }
    }
  if (twice) {
    // Its line number: the line ends before it, counted once for the fault.
    int64_t lineno = 1;
    char piece[65536];
    for (int64_t at = 0; at < twice->offset;) {
      const ssize_t n = pread(fd_, piece, static_cast<size_t>(std::min<int64_t>(sizeof piece, twice->offset - at)), at);
      if (n <= 0) break;
      lineno += std::count(piece, piece + n, '\n');
      at += n;
    }
    built_.clear();
    return path_ + ":" + std::to_string(lineno) + ": unit " + twicename + " listed twice";
  }
  if (!r.fault().empty()) return r.fault();
  node_ = r.node();
  fanned_ = r.fanned();
  units_ = static_cast<int64_t>(seen.size());
  entries_ = built_.data();
  return "";
}

bool ManifestIndex::find(const std::string& name, Unit& u) const {
  const uint64_t h = namehash(name.data(), name.size());
  const Entry* end = entries_ + units_;
  const Entry* e = std::lower_bound(entries_, end, h, [](const Entry& x, uint64_t v) { return x.hash < v; });
  std::string line, why;
  for (; e != end && e->hash == h; ++e) {
    if (!lineat(fd_, e->offset, line)) continue;
    Unit v;
    // The line was checked when the index was built from this manifest.
    if (unitline(line, node_, v, why) || v.name != name) continue;
    v.index = e->index;
    u = v;
    return true;
  }
  return false;
}

std::string indexedunit(const std::string& dir, const std::string& name, Manifest& m, bool& found) {
  m = Manifest{};
  found = false;
  ManifestIndex x;
  if (std::string fault = x.open(dir); !fault.empty()) return fault;
  m.node = x.node();
  m.count = x.units();
  m.fanned = x.fanned();
  Unit u;
  if (x.find(name, u)) {
    m.units.push_back(u);
    m.byname.emplace(u.name, 0);
    found = true;
  }
  return "";
}

std::string partname(const std::string& unit, int part) {
  return part == 0 ? unit : unit + "_p" + std::to_string(part);
}

// The reverse of partname. "a_p12" gives "a" and 12, while "a_p0", "a_p012" and "a_px" stay whole
// with part 0. The outputs are set first, so each early return leaves the full name as the unit.
// The length limit allows at most six digits, which keeps k within an int.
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
  // selfdir's "." means the program's place is unknown, so the parent is given relative to the
  // working directory.
  if (bin == ".") return "..";
  const size_t slash = bin.rfind('/');
  return slash == std::string::npos || slash == 0 ? "/" : bin.substr(0, slash);
}
}  // namespace

std::vector<std::string> censusdirs(const std::string& given) {
  // The argument wins over the environment, and the environment over the default; a variable set
  // to nothing counts as unset.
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
    // Empty entries are dropped: "a::b" gives a and b.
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
  // The bound on i takes at most seven digits, so k can't overflow; a longer number then fails the
  // test for '_' below.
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
    if (access((d + "/manifest.txt").c_str(), F_OK) != 0) continue;
    ManifestIndex x;
    if (std::string fault = x.open(d); !fault.empty()) return fault;
    // The unit's name is what comes before one of the '_' of the file's
    // name: the longest that is a unit's.
    Unit found;
    bool any = false;
    for (size_t p = base.size(); p-- > best + 1;)
      if (base[p] == '_' && x.find(base.substr(0, p), found)) {
        any = true;
        break;
      }
    if (!any) continue;
    best = found.name.size();
    l.manifest = Manifest{};
    l.manifest.node = x.node();
    l.manifest.count = x.units();
    l.manifest.fanned = x.fanned();
    l.manifest.units.push_back(found);
    l.manifest.byname.emplace(found.name, 0);
    l.found = &l.manifest.units[0];
    l.dir = d;
    l.unit = found.name;
    l.part = partprefix(base, best + 1);
    wuname = partname(found.name, l.part);
  }
  return "";
}

std::string lookupwu(const std::vector<std::string>& dirs, const std::string& given, Lookup& l,
                     std::string& wuname) {
  // lookupfile would drop all up to the last slash and could match the rest, so a name with a
  // slash is answered here as not found, with wuname empty.
  if (given.find('/') != std::string::npos) {
    l = Lookup{};
    wuname.clear();
    return "";
  }
  // The added "_" supplies the separator that lookupfile wants after a unit name and partprefix
  // after a part number, so "a" and "a_p3" both match unit "a".
  return lookupfile(dirs, given + "_", l, wuname);
}

std::string notfound(const std::vector<std::string>& dirs, const std::string& what) {
  std::string have;
  for (const std::string& d : dirs)
    if (access((d + "/manifest.txt").c_str(), F_OK) == 0) have += (have.empty() ? "" : ", ") + d + "/manifest.txt";
  // Tells a missing plan from a plan for another census, as the user has to act differently on
  // each.
  if (have.empty()) {
    std::string where;
    for (const std::string& d : dirs) where += (where.empty() ? "" : ", ") + d;
    return "no census manifest (manifest.txt) in " + (where.empty() ? std::string("no directory") : where) +
           ": give the census directory with TREECENSUS_CENSUS or --census, or put wugen's plan there";
  }
  return "no unit of " + have + " for " + what + ": the census directory holds another census (see TREECENSUS_CENSUS)";
}

}  // namespace census
