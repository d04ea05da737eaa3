#include "tools/census/checking.h"

#include <cstdio>

#include <nlohmann/json.hpp>

namespace census {

namespace {
std::string text(const std::string& s) { return nlohmann::json(s).dump(); }
std::string num(int64_t v) { return std::to_string(v); }
std::string list(const std::vector<std::string>& v) {
  std::string l = "[";
  for (size_t i = 0; i < v.size(); ++i) l += (i ? ", " : "") + text(v[i]);
  return l + "]";
}
}  // namespace

std::string checkingtext(const Checks& c, const Settled& s) {
  std::string t = "  checked      each unit against its plan, the total against A000055; ";
  t += c.quorum.empty() ? "every unit computed by this census's own runs\n" : c.quorum + "\n";
  if (!c.spot.draws.empty()) {
    t += "  re-run       on the server, " + num(c.spot.covered) + " of " + num(c.spot.units) +
         " units identical byte for byte";
    for (const std::string& d : c.spot.draws) t += "; drawn " + d;
    t += "\n";
    for (const std::string& d : c.spot.different) t += "  DIFFERENT    " + d + "\n";
  }
  if (s.none > 0)
    t += "  certificates for each tree without labelling, <tree>.cnf (the question, DIMACS) and <tree>.drat (the\n"
         "               solver's DRAT proof) here; check with any DRAT checker: drat-trim '<tree>.cnf' '<tree>.drat'\n";
  if (c.evidence.asked) {
    t += "  evidence     " + c.evidence.verdict + "\n";
    if (!c.evidence.listing.empty())
      t += "               files and their SHA-256 in " + c.evidence.listing + "; checked again by " + c.evidence.command +
           "\n";
  }
  t += "  solver       " + num(s.conflicts) + " conflicts; at most " + num(c.limits.pertree) + " per tree, " +
       num(c.limits.percensus) + " per census; a unit may have " + num(c.limits.hardperunit) + " hard trees\n";
  return t;
}

std::string solverlimitsjson(const SolverLimits& l, const Settled& s) {
  std::string certs = "[";
  for (const Resolution& r : s.hard)
    if (r.verdict == Verdict::none) {
      const Certificate c = certificatefor(".", r.tree);
      certs += std::string(certs.size() > 1 ? ", " : "") + "{\"tree\": " + text(r.tree) + ", \"cnf\": " +
               text(c.cnf.substr(2)) + ", \"drat_proof\": " + text(c.proof.substr(2)) + "}";
    }
  return "{\"conflicts_per_tree\": " + num(l.pertree) + ", \"conflicts_per_census\": " + num(l.percensus) +
         ", \"hard_trees_per_unit\": " + num(l.hardperunit) + ", \"conflicts_spent\": " + num(s.conflicts) +
         ", \"certificates\": " + certs + "]}";
}

std::string checkingjson(const Checks& c) {
  std::string j = "{\"results\": " + text(c.quorum.empty() ? "computed by the census's own runs" : c.quorum);
  if (c.evidence.asked) {
    const EvidenceCheck& e = c.evidence;
    char secs[32];
    std::snprintf(secs, sizeof secs, "%.3f", e.seconds);
    j += ", \"evidence\": {\"checked_independently\": " + std::string(e.passed ? "true" : "false") +
         ", \"labellings\": " + num(e.labellings) + ", \"digest\": " + (e.digest.empty() ? "null" : text(e.digest)) +
         ", \"listing\": " + (e.listing.empty() ? "null" : text(e.listing)) + ", \"verdict\": " + text(e.verdict) +
         ", \"command\": " + text(e.command) + ", \"verifier_seconds\": " + secs + "}";
  } else {
    j += ", \"evidence\": null";
  }
  j += ", \"spot_reruns\": ";
  if (c.spot.draws.empty()) return j + "null}";
  return j + "{\"draws\": " + list(c.spot.draws) + ", \"units\": " + num(c.spot.units) +
         ", \"units_identical\": " + num(c.spot.covered) + ", \"identical\": " + list(c.spot.identical) +
         ", \"different\": " + list(c.spot.different) + "}}";
}

}  // namespace census
