#include "tools/census/plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "label/state.h"
#include "record/record.h"
#include "tools/census/layout.h"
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

// The mean work of a tree, over a sample of three units at each of 28, 32,
// 36 and 39 nodes (bench/lib.sh's starting trees, forty progress reports
// each): workpoints per tree, plus the enumeration's and the cascade's own
// cost per tree (treework), grown geometrically between the sizes sampled
// and beyond them.
int64_t treeworkat(int node) {
  static const double sampled[][2] = {{28, 3977}, {32, 5993}, {36, 5606}, {39, 7943}};
  const int last = sizeof sampled / sizeof sampled[0] - 1;
  int i = 0;
  while (i + 1 < last && node > sampled[i + 1][0]) ++i;
  const double rate = std::pow(sampled[i + 1][1] / sampled[i][1], 1.0 / (sampled[i + 1][0] - sampled[i][0]));
  return treework + static_cast<int64_t>(sampled[i][1] * std::pow(rate, node - sampled[i][0]));
}

int64_t freshwork(int node) {
  double w = 2700;
  for (int n = 20; n < node; ++n) w *= 1.22;
  for (int n = 20; n > node; --n) w /= 1.22;
  return static_cast<int64_t>(w);
}

const char* checkplan(const PlanOptions& o) {
  if (o.node < 3 || o.node > maxnode) return "the node count must be 3 to 39";
  const int sizes = (o.heads > 0) + (o.trees > 0) + (o.work > 0 || o.share > 0);
  if (sizes > 1) return "give one unit size: heads, trees or work per unit";
  if (sizes == 0) return "the heads (or trees, or work) per unit must be at least 1";
  if (o.heads < 0 || o.trees < 0 || o.work < 0 || o.share < 0 || o.pilot < 0) return "unit sizes are positive";
  return nullptr;
}

namespace {

// Heads per chunk of the parallel walk.  The figures do not depend on it,
// except through the pilot's sampling, which restarts in every chunk.
constexpr int64_t chunkheads = 512;

// The pilot's measurement of one fresh tree: the cascade's work on it, in
// a state of its own whose generator is seeded from the tree's place.
int64_t measure(State& p, const int8_t* layout, int node, uint32_t seed) {
  p.node = node;
  p.nodem1 = node - 1;
  std::memcpy(p.layout, layout, cap);
  p.layout[node] = 0;
  for (int i = 0; i < node; ++i) p.olayout[i] = -1;
  p.rnum = seed;
  const int64_t before = p.workpoint;
  p.solvetree();
  return p.workpoint - before;
}

// Walks `heads` non-empty heads after `start` (or fewer, at the end of the
// enumeration), in the order and with the operations of processhead.
std::vector<Head> walkchunk(const PlanOptions& o, const int8_t* start, int64_t heads, int64_t chunk) {
  std::vector<Head> out;
  out.reserve(static_cast<size_t>(heads));
  State s;
  s.node = o.node;
  s.nodem1 = o.node - 1;
  std::memcpy(s.layout, start, cap);
  int8_t prev[cap];
  std::memcpy(prev, start, cap);
  const int64_t fresh = freshwork(o.node);
  std::unique_ptr<State> pilot;
  if (o.pilot > 0) pilot = std::make_unique<State>();
  int64_t seen = 0;
  const size_t middle = o.node > 2 ? static_cast<size_t>(o.node - 2) : 0;
  auto count = [&](Head& h) {
    ++h.trees;
    h.work += treework;
    const bool cat = s.iscaterpillar() != 0;
    h.caterpillars += cat;
    if (!cat && std::memcmp(prev + 1, s.layout + 1, middle) != 0) {
      ++h.fresh;
      if (!pilot)
        h.work += fresh;
      else if (++seen % o.pilot == 0)
        h.work += o.pilot * measure(*pilot, s.layout, o.node, unitseed(static_cast<uint32_t>(chunk), seen));
    }
    std::memcpy(prev, s.layout, cap);
  };
  bool first = true;
  while (static_cast<int64_t>(out.size()) < heads) {
    Head h;
    if (first) {
      // The rest of the head of the starting tree: empty unless the walk
      // starts inside a head, as it does on the centred path.
      first = false;
    } else {
      if (!s.advancetree()) break;
      count(h);
    }
    s.findhl();
    while (s.advancetail()) count(h);
    s.settail();
    if (h.trees == 0) continue;
    std::memcpy(h.last, s.layout, cap);
    h.last[o.node] = 0;
    out.push_back(h);
  }
  return out;
}

}  // namespace

HeadStream::HeadStream(const PlanOptions& o) : o_(o) {
  skel_.node = o_.node;
  skel_.nodem1 = o_.node - 1;
  centredpath(skel_.layout, o_.node);
}

// Moves the skeleton over the next non-empty head without visiting its
// tail: the last tree of a head follows from the head alone.
bool HeadStream::skipsegment() {
  if (ended_) return false;
  if (!begun_) {
    begun_ = true;
    skel_.findhl();
    int8_t keep[cap];
    std::memcpy(keep, skel_.layout, cap);
    const bool more = skel_.advancetail() != 0;
    std::memcpy(skel_.layout, keep, cap);
    if (more) {
      skel_.settail();
      return true;
    }
  }
  if (!skel_.advancetree()) {
    ended_ = true;
    return false;
  }
  skel_.findhl();
  skel_.settail();
  return true;
}

void HeadStream::refill() {
  window_.clear();
  chunk_ = at_ = 0;
  std::vector<Chunk> chunks;
  const int threads = o_.threads > 0 ? o_.threads : 1;
  while (static_cast<int>(chunks.size()) < 4 * threads && !ended_) {
    Chunk c;
    std::memcpy(c.start, skel_.layout, cap);
    c.heads = 0;
    while (c.heads < chunkheads && skipsegment()) ++c.heads;
    if (c.heads > 0) chunks.push_back(c);
  }
  window_.resize(chunks.size());
  std::atomic<size_t> nextchunk{0};
  auto work = [&] {
    for (size_t i; (i = nextchunk++) < chunks.size();)
      window_[i] = walkchunk(o_, chunks[i].start, chunks[i].heads, static_cast<int64_t>(walked_ + i));
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads && t < static_cast<int>(chunks.size()); ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  walked_ += chunks.size();
}

bool HeadStream::next(Head& h) {
  for (;;) {
    if (chunk_ < window_.size() && at_ < window_[chunk_].size()) {
      h = window_[chunk_][at_++];
      return true;
    }
    if (chunk_ < window_.size()) {
      ++chunk_;
      at_ = 0;
      continue;
    }
    if (ended_) return false;
    refill();
    if (window_.empty()) return false;
  }
}

Planner::Planner(const PlanOptions& o) : o_(o), heads_(o) {
  if (o_.prefix.empty()) o_.prefix = "wu_n" + std::to_string(o_.node);
  centredpath(prevlast_, o_.node);
  if (o_.share > 0) {
    // The shares need the whole: one walk more, for the total alone.
    HeadStream all(o_);
    for (Head h; all.next(h);) total_ += h.work;
  }
}

// Whether the unit is complete without the next head.
bool Planner::full(const Unit& u, const Head& h) const {
  if (o_.heads > 0) return u.heads >= o_.heads;
  if (o_.trees > 0) return u.trees >= o_.trees;
  int64_t target = o_.work;
  if (o_.share > 0) target = std::max(target, (total_ - planned_) / o_.share);
  // The nearer end: a head that would overshoot by more than the unit
  // falls short goes to the next unit.
  return u.work + h.work / 2 > target;
}

bool Planner::next(Unit& u) {
  u = Unit{};
  for (;;) {
    if (!haspending_ && !heads_.next(pending_)) break;
    haspending_ = true;
    if (u.heads > 0 && full(u, pending_)) break;
    haspending_ = false;
    ++u.heads;
    u.trees += pending_.trees;
    u.caterpillars += pending_.caterpillars;
    u.work += pending_.work;
    u.fresh += pending_.fresh;
    std::memcpy(u.last, pending_.last, cap);
  }
  if (u.heads == 0) return false;
  u.work += unitwork;
  planned_ += u.work - unitwork;
  if (!o_.caterpillars) u.caterpillars = 0;
  u.index = index_++;
  char name[64];
  std::snprintf(name, sizeof name, "_%05lld", static_cast<long long>(u.index));
  u.name = o_.prefix + name;
  std::memcpy(u.start, prevlast_, cap);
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

bool sharesfirsthead(const Unit& u, int node) {
  int8_t path[cap];
  centredpath(path, node);
  return std::memcmp(u.start, path, static_cast<size_t>(node)) != 0 && !lastinhead(u.start, node);
}

int writeplain(FILE* f, int node, int64_t heads, uint32_t seed, const int8_t* start, const int8_t* end) {
  const std::string tree = chars(start, node), last = end ? chars(end, node) + "\n" : "";
  return std::fprintf(f, "%d\n%lld\n%u\n%s\n%s", node, static_cast<long long>(heads), static_cast<unsigned>(seed),
                      tree.c_str(), last.c_str()) < 0
             ? -1
             : 0;
}

std::string sizetext(const PlanOptions& o) {
  if (o.counted)
    return "expected work " + std::to_string(o.work) + " per unit, cut by counting at " +
           std::to_string(treeworkat(o.node)) + " per tree";
  if (o.heads > 0) return std::to_string(o.heads) + " heads per unit";
  if (o.trees > 0) return "at least " + std::to_string(o.trees) + " trees per unit";
  if (o.share > 0)
    return "1/" + std::to_string(o.share) + " of the expected work still to plan per unit, at least " +
           std::to_string(o.work);
  return "expected work " + std::to_string(o.work) + " per unit" +
         (o.pilot > 0 ? ", measured on one fresh tree in " + std::to_string(o.pilot) : "");
}

std::string seedtext(const PlanOptions& o) {
  return o.derived ? "seeds derived from " + std::to_string(o.seed) : "seed " + std::to_string(o.seed) + " for every unit";
}

std::string planline(const PlanOptions& o) {
  const nlohmann::json j = {{"node", o.node},    {"heads", o.heads},     {"trees", o.trees},
                            {"work", o.work},    {"share", o.share},     {"pilot", o.pilot},
                            {"counted", o.counted}, {"derived", o.derived}, {"seed", o.seed}};
  return std::string(planword) + " " + j.dump();
}

std::string sizeline(const PlanOptions& o) { return "# unit size " + sizetext(o) + "; " + seedtext(o); }

std::string manifestheader(const PlanOptions& o, int64_t units, int64_t heads, int64_t trees) {
  return "# census of free trees with " + std::to_string(o.node) + " nodes: " + std::to_string(units) + " units, " +
         std::to_string(heads) + " heads, " + std::to_string(trees) + " trees\n" + sizeline(o) + "\n#" + planline(o) + "\n" +
         (fanned(units) ? std::string("#") + fannedheader + "\n" : std::string()) +
         "# name start heads seed trees last\n";
}

std::string manifestline(const Unit& u, int node) {
  return u.name + " " + chars(u.start, node) + " " + std::to_string(u.heads) + " " + std::to_string(u.seed) + " " +
         std::to_string(u.trees) + " " + chars(u.last, node) + (u.hasend ? " " + chars(u.end, node) : "") + "\n";
}

double fpopsestimate(int64_t work) {
  // The client's estimate of a run's time is rsc_fpops_est over the host's
  // measured speed, counted here on a core of 4e9 operations per second.
  const double w = std::min(static_cast<double>(work), limits::worklimit + treework * limits::batch);
  return w * secondsperwork * 4e9;
}

}  // namespace census
