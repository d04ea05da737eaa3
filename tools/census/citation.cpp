/*
 * Builds the citation of a census twice, as aligned text and as a JSON object, from one Provenance
 * and one Checks. Both forms take the commands and the expected output from the same helpers, so
 * they can't disagree on either. The two digest functions hash with OpenSSL and return lowercase
 * hexadecimal. The digest of census.json goes into the text alone, and must be taken once that
 * file is complete: the JSON form is part of the file, which can't hold its own SHA-256.
 */
#include "tools/census/citation.h"

#include <openssl/evp.h>

#include <cstdio>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/census/version.h"

namespace census {

const char* const definitionreference =
    "R. L. Graham and N. J. A. Sloane, On additive bases and harmonious graphs, SIAM Journal on Algebraic and "
    "Discrete Methods 1(4) (1980) 382-404: the definition of a harmonious labelling, and that every caterpillar "
    "is harmonious";
const char* const countingreference =
    "R. Otter, The number of trees, Annals of Mathematics 49(3) (1948) 583-599: the number of free trees with n "
    "nodes, from the numbers of rooted trees";
const char* const sequencereference =
    "OEIS A000055, Number of trees with n unlabeled nodes, The On-Line Encyclopedia of Integer Sequences, "
    "https://oeis.org/A000055";

namespace {
std::string hex(const unsigned char* d, unsigned int len) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  // High four bits first: the byte 47 gives 47 >> 4 = 2 and 47 & 15 = 15, hence "2f". Each byte
  // gives two digits, zeros included, so a SHA-256 is 64 characters long.
  for (unsigned int i = 0; i < len; ++i) s += {digits[d[i] >> 4], digits[d[i] & 15]};
  return s;
}
}  // namespace

std::string sha256hex(const std::string& bytes) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &len, EVP_sha256(), nullptr);
  return hex(d, len);
}

// Read in pieces: the census.json of a census of millions of units is
// larger than it is worth holding.
std::string sha256file(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "";
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_DigestInit_ex(md, EVP_sha256(), nullptr);
  std::vector<char> buf(1 << 16);
  // fread returns 0 both at the end of the file and on an error, so the loop alone can't tell a
  // whole file from a broken read. A short piece is hashed by its n bytes, not by the buffer's
  // size.
  for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), f)) > 0;) EVP_DigestUpdate(md, buf.data(), n);
  // Asked before fclose, after which f must not be used. After an error the digest is still
  // finished, so that one path frees the context, but the caller gets the empty string.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(md, d, &len);
  EVP_MD_CTX_free(md);
  return ok ? hex(d, len) : "";
}

namespace {

std::string repositoryname() {
  return *repository ? repository : "not recorded (the build's checkout had no remote; configure with -DREPOSITORY=URL)";
}

// From a fresh machine to the statement: the source at the commit, the
// programs built, the census run again as it was.
std::vector<std::string> reproduce(const Provenance& p) {
  const std::string repo = *repository ? repository : "REPOSITORY";
  // The clone gets a fixed directory name, so that cd works whatever the URL ends in. The commands
  // after this one are run from that directory.
  std::vector<std::string> r = {"git clone " + repo + " treecensus && cd treecensus && git checkout " + p.commit,
                                "bash scripts/install-deps.sh",
                                "cmake -S . -B build && cmake --build build -j 6",
                                "build/bin/" + p.command};
  return r;
}

// What the last command prints that a reader compares: the statement and,
// with evidence, the verifier's line.
std::vector<std::string> prints(const Checks& c, const std::string& statement) {
  std::vector<std::string> v = {statement};
  // The verdict is listed even when the check did not pass, unlike the evidence digest, which both
  // citation forms give only after a pass.
  if (c.evidence.asked) v.push_back(c.evidence.verdict);
  return v;
}

}  // namespace

std::string citationtext(const Provenance& p, const Checks& c, const std::string& statement,
                         const std::string& censusjson) {
  std::string t;
  // Two spaces and a key padded to 13 columns make 15, the width of head below, so later lines
  // start under the first.
  const std::string more(15, ' ');
  t += wrapped("cite", std::string("treecensus ") + p.version + ", results version " + std::to_string(p.results) +
                               ", commit " + p.commit + (p.modified ? " with local changes (not reproducible from it)" : ""));
  // An empty digest, which is what sha256file gives for a file it could not read, is shown as
  // unknown.
  t += wrapped("repository", repositoryname());
  t += wrapped("census.json", "SHA-256 " + (censusjson.empty() ? std::string("unknown") : censusjson));
  if (!c.resultsdigest.empty())
    t += wrapped("results", "SHA-256 " + c.resultsdigest + " of " + c.resultslisting +
                                " (each unit's result.txt, the same bytes on every machine; sha256sum -c " +
                                c.resultslisting + " checks them)");
  if (c.evidence.passed)
    t += wrapped("evidence", "digest " + c.evidence.digest + ", the SHA-256 of the lines of the files listed in " +
                                 c.evidence.listing + ", in that order");
  // Commands and printed lines stay whole, to be copied as they are.
  auto list = [&](const char* key, const std::vector<std::string>& lines) {
    char head[32];
    std::snprintf(head, sizeof head, "  %-13s", key);
    for (size_t i = 0; i < lines.size(); ++i) t += (i ? more : std::string(head)) + lines[i] + "\n";
  };
  list("reproduce", reproduce(p));
  list("which prints", prints(c, statement));
  t += wrapped("references", definitionreference) + wrapped("", countingreference) + wrapped("", sequencereference);
  return t;
}

std::string citationjson(const Provenance& p, const Checks& c, const std::string& statement) {
  // ordered_json writes the keys in the order given here, where the plain json type would sort
  // them by name.
  nlohmann::ordered_json j = {
      {"software", "treecensus"},
      {"version", p.version},
      {"repository", *repository ? nlohmann::json(repository) : nlohmann::json(nullptr)},
      {"commit", p.commit},
      {"modified", p.modified},
      {"results_digest", c.resultsdigest.empty() ? nlohmann::json(nullptr) : nlohmann::json(c.resultsdigest)},
      {"results_listing", c.resultslisting.empty() ? nlohmann::json(nullptr) : nlohmann::json(c.resultslisting)},
      {"evidence_digest", c.evidence.passed ? nlohmann::json(c.evidence.digest) : nlohmann::json(nullptr)},
      {"reproduce", reproduce(p)},
      {"prints", prints(c, statement)},
      {"references", {definitionreference, countingreference, sequencereference}}};
  // A command line is bytes, not always UTF-8 (a directory's name): such a
  // byte is written as U+FFFD rather than ending the merge.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace census
