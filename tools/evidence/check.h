// A census's evidence completed and handed to the independent verifier.
#pragma once

#include <string>

#include "tools/census/merge.h"

namespace evidence {

// Writes the labellings that no unit keeps (the centred path's, those of the
// hard trees resolved) to settled.zst in the census directory `dir`, then
// runs `verifier` (treeverify) over every evidence file under `dir` with
// `jobs` threads; the listing of the files goes to dir/evidence.sha256.
census::EvidenceCheck check(const std::string& dir, int node, const census::Settled& s, int jobs,
                            const std::string& verifier);

}  // namespace evidence
