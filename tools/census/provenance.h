// Where a figure comes from: which programs, built how, run when, where and
// how.  Every file that carries census figures out of the programs
// (census.json, summary.txt, the report as text, CSV and SVG) names it, so
// that a figure can be traced to its source and made again.
#pragma once

#include <string>

namespace census {

struct Provenance {
  std::string version;    // the programs' version (CMake's project version)
  int results = 0;        // the results version (tools/census/version.h.in)
  std::string commit;     // the source commit built, "unknown" outside a checkout
  bool modified = false;  // the checkout differed from the commit
  std::string build;      // build type, and ", sanitizers", ", checked"
  std::string compiler;   // compiler and its version
  std::string date;       // UTC, ISO 8601, when the file was written
  std::string host;       // the processor: model, logical cores
  std::string command;    // the command line, quoted as a shell would need it
};

// This process's provenance, now.
Provenance provenance();

// As a JSON object, and as lines of "  key  value" text (each line begins
// with `indent`).
std::string provenancejson(const Provenance& p);
std::string provenancetext(const Provenance& p, const std::string& indent);

// One line: "treecensus 1.1.0, results version 2, commit 0123abc (modified), ..."
std::string provenanceline(const Provenance& p);

}  // namespace census
