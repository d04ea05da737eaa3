// How a census is cited and made again: the programs that made it (name,
// version, repository, commit), the digests of what it rests on, the
// commands that reproduce its statement and the lines they print, and the
// references for the definition and the results the statement relies on.
#pragma once

#include <string>

#include "tools/census/merge.h"

namespace census {

// The references, each one line.
extern const char* const definitionreference;   // the definition; every caterpillar is harmonious
extern const char* const countingreference;     // the number of free trees
extern const char* const sequencereference;     // the sequence of those numbers

// The SHA-256 of some bytes, and of a file (empty when it can't be read),
// in hexadecimal.
std::string sha256hex(const std::string& bytes);
std::string sha256file(const std::string& path);

// The block summary.txt ends with; `censusjson` is the SHA-256 of the
// census.json written beside it.
std::string citationtext(const Provenance& p, const Checks& c, const std::string& statement,
                         const std::string& censusjson);
// The same as census.json's "citation" object (without its own digest).
std::string citationjson(const Provenance& p, const Checks& c, const std::string& statement);

}  // namespace census
