// The stages of the cascade as a census counts them.  treetrace names each
// tree's stage (caterpillar reuse dfs prop reroot prop300 swap hard); a
// result's counters cannot separate all of them (`dfscount` counts dfs and
// reroot, `matchcount` reuse, prop and prop300), so the census, its summary
// and the report count the groups under the names they join.
#pragma once

namespace census {

struct StageGroup {
  const char* name;     // census.json's key, the report's column
  const char* counter;  // what the count comes from
};

constexpr StageGroup stagegroups[] = {
    {"caterpillar", "caterpillars through the root, counted by the plan's walk of the enumeration"},
    {"dfs+reroot", "dfscount"},
    {"reuse+prop+prop300", "matchcount"},
    {"swap", "the rest: trees less the other groups"},
    {"hard", "hardcount"},
};

}  // namespace census
