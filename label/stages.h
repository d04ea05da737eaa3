// The stages of the cascade, in the order it tries them, and the groups a
// unit's counters count them under: the one table that the per-tree trace
// (treetrace), the results, census.json, its summary and the report take
// the stages' names from.  A result's counters cannot separate all stages
// (`dfscount` counts dfs and reroot, `matchcount` reuse, prop and prop300),
// so a group is named after its stages joined by '+'.
#pragma once

#include <cstddef>
#include <cstdint>

// Which stage of the cascade settled the last tree; kept only so that the
// diagnostic tools can report it.
enum class Stage : int8_t { none, caterpillar, reuse, dfs, prop, reroot, prop300, swap, hard };

// The groups in the order results and reports give them.
enum class StageGroup : int8_t { caterpillar, dfs, match, swap, hard };

struct StageInfo {
  Stage stage;
  const char* name;  // the trace's name
  StageGroup group;
};

// Every stage but none, in the order of Stage.
constexpr StageInfo stagetable[] = {
    {Stage::caterpillar, "caterpillar", StageGroup::caterpillar},
    {Stage::reuse, "reuse", StageGroup::match},
    {Stage::dfs, "dfs", StageGroup::dfs},
    {Stage::prop, "prop", StageGroup::match},
    {Stage::reroot, "reroot", StageGroup::dfs},
    {Stage::prop300, "prop300", StageGroup::match},
    {Stage::swap, "swap", StageGroup::swap},
    {Stage::hard, "hard", StageGroup::hard},
};

struct StageGroupInfo {
  const char* name;     // census.json's key, the report's column
  const char* counter;  // what the count comes from
};

// In the order of StageGroup.
constexpr StageGroupInfo stagegroups[] = {
    {"caterpillar", "caterpillars through the root, counted by the plan's walk of the enumeration"},
    {"dfs+reroot", "dfscount"},
    {"reuse+prop+prop300", "matchcount"},
    {"swap", "the rest: trees less the other groups"},
    {"hard", "hardcount"},
};
constexpr size_t stagegroupcount = sizeof stagegroups / sizeof stagegroups[0];

constexpr const char* stagename(Stage s) {
  return s == Stage::none ? "none" : stagetable[static_cast<int>(s) - 1].name;
}
constexpr const StageGroupInfo& groupinfo(StageGroup g) { return stagegroups[static_cast<int>(g)]; }

namespace stagecheck {
// Whether group g's name is its stages' names, in the cascade's order,
// joined by '+'.
constexpr bool named(size_t g) {
  const char* n = stagegroups[g].name;
  bool first = true;
  for (const StageInfo& s : stagetable) {
    if (static_cast<size_t>(s.group) != g) continue;
    if (!first && *n++ != '+') return false;
    first = false;
    for (const char* c = s.name; *c; ++c)
      if (*n++ != *c) return false;
  }
  return !first && *n == '\0';
}
constexpr bool table() {
  for (size_t i = 0; i < sizeof stagetable / sizeof stagetable[0]; ++i)
    if (static_cast<size_t>(stagetable[i].stage) != i + 1) return false;
  for (size_t g = 0; g < stagegroupcount; ++g)
    if (!named(g)) return false;
  return static_cast<size_t>(StageGroup::hard) + 1 == stagegroupcount;
}
static_assert(table(), "the stage table is in the order of Stage and names each group after its stages");
}  // namespace stagecheck
