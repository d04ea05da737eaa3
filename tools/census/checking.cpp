/*
 * Puts how a census was confirmed into words for people and into JSON for programs, from the same
 * Checks and Settled values. Text and JSON follow the same cases: an empty quorum stands for
 * results from the census's own runs, and where evidence was not asked for or no re-run was drawn,
 * the text leaves the part out and the JSON says null. Nothing is written to disk here; callers
 * get strings and Json values.
 */
#include "tools/census/checking.h"

#include <cstdio>

#include <nlohmann/json.hpp>

namespace census {

namespace {
std::string num(int64_t v) { return std::to_string(v); }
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

Json solverlimitsjson(const SolverLimits& l, const Settled& s) {
  // Started as an array so that a census with no such tree gives [] and not null.
  Json certs = Json::array();
  for (const Resolution& r : s.hard)
    if (r.verdict == Verdict::none) {
      // The directory "." puts two characters before each name; substr(2) takes them off, so the
      // JSON holds bare file names like those in the text.
      const Certificate c = certificatefor(".", r.tree);
      certs.push_back({{"tree", r.tree}, {"cnf", c.cnf.substr(2)}, {"drat_proof", c.proof.substr(2)}});
    }
  return {{"conflicts_per_tree", l.pertree},
          {"conflicts_per_census", l.percensus},
          {"hard_trees_per_unit", l.hardperunit},
          {"conflicts_spent", s.conflicts},
          {"certificates", certs}};
}

Json checkingjson(const Checks& c) {
  Json j = {{"results", c.quorum.empty() ? "computed by the census's own runs" : c.quorum}};
  // Both branches are made Json so that the conditional has one type.
  const auto orNull = [](const std::string& v) { return v.empty() ? Json(nullptr) : Json(v); };
  if (c.evidence.asked) {
    const EvidenceCheck& e = c.evidence;
    j["evidence"] = {{"checked_independently", e.passed}, {"labellings", e.labellings},
                     {"digest", orNull(e.digest)},       {"listing", orNull(e.listing)},
                     {"verdict", e.verdict},             {"command", e.command},
                     {"verifier_seconds", e.seconds}};
  } else {
    // The key stays, so evidence that was not asked for (null) differs from evidence that did not
    // pass (an object with checked_independently false).
    j["evidence"] = nullptr;
  }
  if (c.spot.draws.empty()) {
    j["spot_reruns"] = nullptr;
  } else {
    j["spot_reruns"] = {{"draws", c.spot.draws},         {"units", c.spot.units},
                        {"units_identical", c.spot.covered}, {"identical", c.spot.identical},
                        {"different", c.spot.different}};
  }
  return j;
}

}  // namespace census
