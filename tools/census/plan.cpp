#include "tools/census/plan.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/record.h"
#include "tree/centredpath.h"

namespace census {

int64_t freetrees(int n) {
  static const int64_t table[] = {1, 2, 3, 6, 11, 23, 47, 106, 235, 551, 1301, 3159, 7741, 19320, 48629,
                                  123867, 317955, 823065, 2144505, 5623756, 14828074, 39299897,
                                  104636890, 279793450, 751065460, 2023443032, 5469566585, 14830871802,
                                  40330829030, 109972410221, 300628862480, 823779631721, 2262366343746,
                                  6226306037178, 17169677490714, 47436313524262, 131290543779126};
  if (n < 3 || n > maxnode) return 0;
  return table[n - 3];
}

uint32_t unitseed(uint32_t base, int64_t unit) {
  uint32_t h = base + static_cast<uint32_t>(unit) * 0x9E3779B9u;
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

std::string chars(const int8_t* seq, int node) {
  char text[cap];
  tochars(seq, node, text);
  return text;
}

const char* checkplan(const PlanOptions& o) {
  if (o.node < 3 || o.node > maxnode) return "the node count must be 3 to 39";
  if (o.heads > 0 && o.trees > 0) return "give either heads or trees per unit, not both";
  if (o.heads <= 0 && o.trees <= 0) return "the heads (or trees) per unit must be at least 1";
  return nullptr;
}

Planner::Planner(const PlanOptions& o) : o_(o) {
  if (o_.prefix.empty()) o_.prefix = "wu_n" + std::to_string(o_.node);
  s_.node = o_.node;
  s_.nodem1 = o_.node - 1;
  centredpath(s_.layout, o_.node);
  std::memcpy(prevlast_, s_.layout, cap);
}

void Planner::counttree(int64_t& cats) {
  if (!o_.caterpillars) return;
  s_.buildadj();
  if (s_.iscaterpillar()) ++cats;
}

bool Planner::nextsegment(int64_t& trees, int64_t& cats) {
  for (;;) {
    if (ended_) return false;
    trees = cats = 0;
    if (!begun_) {
      begun_ = true;
    } else {
      if (!s_.advancetree()) {
        ended_ = true;
        return false;
      }
      trees = 1;
      counttree(cats);
    }
    s_.findhl();
    while (s_.advancetail()) {
      ++trees;
      counttree(cats);
    }
    // Back to the last tree of the head, as processhead leaves it.
    s_.settail();
    if (trees > 0) return true;
  }
}

bool Planner::next(Unit& u) {
  u = Unit{};
  int64_t trees = 0, cats = 0;
  while ((o_.heads > 0 ? u.heads < o_.heads : u.trees < o_.trees) && nextsegment(trees, cats)) {
    ++u.heads;
    u.trees += trees;
    u.caterpillars += cats;
  }
  if (u.heads == 0) return false;
  u.index = index_++;
  char name[64];
  std::snprintf(name, sizeof name, "_%05lld", static_cast<long long>(u.index));
  u.name = o_.prefix + name;
  std::memcpy(u.start, prevlast_, cap);
  std::memcpy(u.last, s_.layout, cap);
  u.last[o_.node] = 0;
  std::memcpy(prevlast_, u.last, cap);
  u.seed = o_.derived ? unitseed(o_.seed, u.index) : o_.seed;
  return true;
}

std::vector<Unit> planunits(const PlanOptions& o) {
  std::vector<Unit> units;
  Planner p(o);
  Unit u;
  while (p.next(u)) units.push_back(u);
  return units;
}

int writeplain(FILE* f, int node, int64_t heads, uint32_t seed, const int8_t* start) {
  const std::string tree = chars(start, node);
  return std::fprintf(f, "%d\n%lld\n%u\n%s\n", node, static_cast<long long>(heads), static_cast<unsigned>(seed),
                      tree.c_str()) < 0
             ? -1
             : 0;
}

std::string manifestheader(const PlanOptions& o, int64_t units, int64_t heads, int64_t trees) {
  char line[512];
  const std::string size =
      o.heads > 0 ? std::to_string(o.heads) + " heads" : "at least " + std::to_string(o.trees) + " trees";
  const std::string seeds =
      o.derived ? "derived from base seed " + std::to_string(o.seed) : "seed " + std::to_string(o.seed) + " for all";
  std::snprintf(line, sizeof line,
                "# census of free trees with %d nodes: %lld units, %lld heads, %lld trees\n"
                "# unit size %s; %s\n"
                "# name start heads seed trees last\n",
                o.node, static_cast<long long>(units), static_cast<long long>(heads), static_cast<long long>(trees),
                size.c_str(), seeds.c_str());
  return line;
}

std::string manifestline(const Unit& u, int node) {
  char line[256];
  std::snprintf(line, sizeof line, "%s %s %lld %u %lld %s\n", u.name.c_str(), chars(u.start, node).c_str(),
                static_cast<long long>(u.heads), static_cast<unsigned>(u.seed), static_cast<long long>(u.trees),
                chars(u.last, node).c_str());
  return line;
}

int writeatomically(const std::string& path, const std::string& text, bool durable) {
  const std::string temp = path + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return errno;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return e;
    }
    done += static_cast<size_t>(n);
  }
  int e = !durable || fsync(fd) == 0 ? 0 : errno;
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e != 0) {
    ::unlink(temp.c_str());
    return e;
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    e = errno;
    ::unlink(temp.c_str());
    return e;
  }
  return 0;
}

}  // namespace census
