// treeverify: checks the evidence of a census of the free trees with N nodes
// on its own, from the definition of a harmonious labelling alone.
//
//   treeverify [-j J] [--list FILE] N PATH...
//
// Every PATH is an evidence file, or a directory searched (recursively) for
// files whose names end in ".zst".  An evidence file is a zstd stream of
// lines "<tree> <labelling>": the tree as a level sequence (the depth of
// each node in preorder, root 0), the labelling as one label per node in
// the same order, each value v written as the character with code 48 + v.
//
// It checks, sharing nothing with the programs that made the evidence:
//   (a) every labelling is harmonious by the plain definition: with q = N - 1
//       edges, the edge labels (the sum of the two end labels modulo q) are
//       all different, and the vertex labels modulo q cover every residue;
//   (b) the trees are free trees with N nodes, pairwise distinct: each is
//       put in a canonical form of its own (rooted at its centre, or at the
//       middle of its central edge, subtrees in sorted order);
//   (c) there are as many as there are free trees with N nodes, counted
//       here by Otter's formula from the number of rooted trees;
// so that together they are every free tree with N nodes, each labelled.
//
// On success it prints "checked independently: L labellings, digest D" and
// exits 0.  D is the SHA-256 of the evidence: of the lines of every file
// read, the files taken in the order of their names (byte by byte), so
// that it does not depend on how the files were compressed or flushed (a
// census run again gives the same D) and `zstdcat FILE... | sha256sum`
// gives it.  --list writes "<SHA-256 of its lines>  <name>" for each file,
// in that order, to find a file that changed.  Exit 1: the evidence is
// refused (what is wrong // is printed); 2: a wrong command line or a file that can't be read.
#include <openssl/evp.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int maxnodes = 39;
using u128 = unsigned __int128;

// ---- (c) the number of free trees, by Otter's formula.
//
// Rooted trees: r(1) = 1, r(m + 1) = (1/m) sum_{k=1..m} (sum_{d | k} d r(d)) r(m - k + 1).
// Free trees: a(n) = r(n) - (sum_{i=1..n-1} r(i) r(n - i) - [n even] r(n/2)) / 2.
// Every step is checked for overflow; 0 means the count does not fit.
u128 freetreecount(int n) {
  if (n < 1) return 0;
  std::vector<u128> r(static_cast<size_t>(n) + 1, 0);
  r[1] = 1;
  for (int m = 1; m < n; ++m) {
    u128 sum = 0;
    for (int k = 1; k <= m; ++k) {
      u128 s = 0;
      for (int d = 1; d <= k; ++d) {
        u128 t;
        if (k % d == 0 && (__builtin_mul_overflow(static_cast<u128>(d), r[d], &t) || __builtin_add_overflow(s, t, &s)))
          return 0;
      }
      u128 t;
      if (__builtin_mul_overflow(s, r[m - k + 1], &t) || __builtin_add_overflow(sum, t, &sum)) return 0;
    }
    if (sum % static_cast<u128>(m) != 0) return 0;
    r[m + 1] = sum / static_cast<u128>(m);
  }
  u128 pairs = 0;
  for (int i = 1; i < n; ++i) {
    u128 t;
    if (__builtin_mul_overflow(r[i], r[n - i], &t) || __builtin_add_overflow(pairs, t, &pairs)) return 0;
  }
  if (n % 2 == 0) pairs -= r[n / 2];
  if (pairs % 2 != 0 || pairs / 2 > r[n]) return 0;
  return r[n] - pairs / 2;
}

std::string decimal(u128 v) {
  std::string s;
  do {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v);
  return s;
}

// ---- one line of evidence.

struct Tree {
  int n = 0;
  int parent[maxnodes] = {};
  int label[maxnodes] = {};
};

// The tree and labelling of a line, or why the line is not one.
std::string readline(const char* text, size_t len, int n, Tree& t) {
  if (len != static_cast<size_t>(2 * n + 1) || text[n] != ' ')
    return "not a line of two fields of " + std::to_string(n) + " characters";
  t.n = n;
  int depth[maxnodes];
  int last[maxnodes + 1];  // the last node seen at each depth
  for (int v = 0; v < n; ++v) {
    depth[v] = text[v] - '0';
    const int lo = v == 0 ? 0 : 1, hi = v == 0 ? 0 : depth[v - 1] + 1;
    if (depth[v] < lo || depth[v] > hi)
      return "not a level sequence (node " + std::to_string(v) + " has depth " + std::to_string(depth[v]) + ")";
    t.parent[v] = v == 0 ? -1 : last[depth[v] - 1];
    last[depth[v]] = v;
  }
  for (int v = 0; v < n; ++v) {
    t.label[v] = text[n + 1 + v] - '0';
    if (t.label[v] < 0 || t.label[v] > n - 1)
      return "a label out of the range 0 to " + std::to_string(n - 1) + " (node " + std::to_string(v) + ")";
  }
  return "";
}

// ---- (a) the definition.

std::string harmonious(const Tree& t) {
  const int q = t.n - 1;
  if (q < 1) return "";
  bool edge[maxnodes] = {}, residue[maxnodes] = {};
  for (int v = 0; v < t.n; ++v) residue[t.label[v] % q] = true;
  for (int v = 1; v < t.n; ++v) {
    const int e = (t.label[v] + t.label[t.parent[v]]) % q;
    if (edge[e]) return "not harmonious: two edges have the label " + std::to_string(e);
    edge[e] = true;
  }
  for (int r = 0; r < q; ++r)
    if (!residue[r]) return "not harmonious: no vertex label is " + std::to_string(r) + " modulo " + std::to_string(q);
  return "";
}

// ---- (b) a canonical form of the free tree.
//
// The code of a rooted subtree is "(" + the codes of its children in sorted
// order + ")"; the free tree is coded from its centre, or, with two
// centres, from a new node on the central edge, whose two sides are then
// its children.  Written as bits ('(' = 1, ')' = 0) after a leading 1, the
// code has 2N + 1 bits for one centre and 2N + 3 for two, so trees with
// different codes get different keys.
std::string rootedcode(const std::vector<std::vector<int>>& adj, int v, int from) {
  std::vector<std::string> kids;
  for (int w : adj[static_cast<size_t>(v)])
    if (w != from) kids.push_back(rootedcode(adj, w, v));
  std::sort(kids.begin(), kids.end());
  std::string c = "(";
  for (const std::string& k : kids) c += k;
  return c + ")";
}

std::string canonicalcode(const Tree& t) {
  std::vector<std::vector<int>> adj(static_cast<size_t>(t.n));
  for (int v = 1; v < t.n; ++v) {
    adj[static_cast<size_t>(v)].push_back(t.parent[v]);
    adj[static_cast<size_t>(t.parent[v])].push_back(v);
  }
  // The centre: strip the leaves until one or two nodes are left.
  std::vector<int> degree(static_cast<size_t>(t.n)), layer;
  for (int v = 0; v < t.n; ++v) {
    degree[static_cast<size_t>(v)] = static_cast<int>(adj[static_cast<size_t>(v)].size());
    if (degree[static_cast<size_t>(v)] <= 1) layer.push_back(v);
  }
  int left = t.n;
  while (left > 2) {
    std::vector<int> next;
    left -= static_cast<int>(layer.size());
    for (int v : layer)
      for (int w : adj[static_cast<size_t>(v)])
        if (--degree[static_cast<size_t>(w)] == 1) next.push_back(w);
    layer = next;
  }
  if (layer.size() == 1) return rootedcode(adj, layer[0], -1);
  std::string a = rootedcode(adj, layer[0], layer[1]), b = rootedcode(adj, layer[1], layer[0]);
  if (b < a) std::swap(a, b);
  return "(" + a + b + ")";
}

template <typename Key>
Key keyof(const std::string& code) {
  Key k = 1;
  for (const char c : code) k = static_cast<Key>(k << 1) | static_cast<Key>(c == '(');
  return k;
}

// ---- reading the files.

std::string hex(const unsigned char* d, size_t len) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < len; ++i) s += {digits[d[i] >> 4], digits[d[i] & 15]};
  return s;
}

constexpr size_t maxfaults = 20;

template <typename Key>
struct Shared {
  int n = 0;
  std::vector<std::string> names;
  std::vector<std::string> sha;  // per file
  std::atomic<size_t> nextfile{0};
  std::mutex lock;
  std::vector<Key> keys;
  std::vector<std::string> faults;
  std::vector<std::string> ioerrors;
  int64_t labellings = 0;
  int64_t badlines = 0;

  void fault(const std::string& f) {
    std::lock_guard<std::mutex> g(lock);
    ++badlines;
    if (faults.size() < maxfaults) faults.push_back(f);
  }
};

// One file: decompressed, its lines hashed, every line checked, the
// keys of its trees kept.  An I/O or decompression fault is not the
// evidence's verdict but a file that can't be read.
template <typename Key>
void readfile(Shared<Key>& sh, size_t index, std::vector<Key>& keys) {
  const std::string& name = sh.names[index];
  FILE* f = std::fopen(name.c_str(), "rb");
  auto ioerror = [&](const std::string& e) {
    std::lock_guard<std::mutex> g(sh.lock);
    sh.ioerrors.push_back(name + ": " + e);
  };
  if (!f) return ioerror(std::strerror(errno));
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ZSTD_DCtx* z = ZSTD_createDCtx();
  EVP_DigestInit_ex(md, EVP_sha256(), nullptr);
  std::vector<char> in(ZSTD_DStreamInSize()), out(ZSTD_DStreamOutSize());
  std::string pending;
  int64_t line = 0, good = 0;
  size_t last = 0;
  std::string fault;
  for (;;) {
    const size_t got = std::fread(in.data(), 1, in.size(), f);
    if (got == 0) {
      if (std::ferror(f)) fault = std::strerror(errno);
      break;
    }
    ZSTD_inBuffer zin = {in.data(), got, 0};
    while (zin.pos < zin.size && fault.empty()) {
      ZSTD_outBuffer zout = {out.data(), out.size(), 0};
      last = ZSTD_decompressStream(z, &zout, &zin);
      if (ZSTD_isError(last)) fault = std::string("not a zstd stream: ") + ZSTD_getErrorName(last);
      EVP_DigestUpdate(md, out.data(), zout.pos);
      pending.append(out.data(), zout.pos);
      size_t start = 0;
      for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
        ++line;
        Tree t;
        std::string e = readline(pending.data() + start, nl - start, sh.n, t);
        if (e.empty()) e = harmonious(t);
        if (!e.empty()) {
          sh.fault(name + " line " + std::to_string(line) + ": " + e);
          continue;
        }
        keys.push_back(keyof<Key>(canonicalcode(t)));
        ++good;
      }
      pending.erase(0, start);
    }
    if (!fault.empty()) break;
  }
  std::fclose(f);
  if (fault.empty() && last != 0) fault = "cut short (the zstd stream does not end)";
  if (fault.empty() && !pending.empty()) sh.fault(name + ": the last line has no line end");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int dlen = 0;
  EVP_DigestFinal_ex(md, digest, &dlen);
  EVP_MD_CTX_free(md);
  ZSTD_freeDCtx(z);
  if (!fault.empty()) return ioerror(fault);
  std::lock_guard<std::mutex> g(sh.lock);
  sh.sha[index] = hex(digest, dlen);
  sh.labellings += good;
}

// The lines of every file in turn, hashed as one stream; the files were
// read whole before, so a fault here is a file that changed meanwhile.
std::string digestofall(const std::vector<std::string>& names, std::string& fault) {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_DigestInit_ex(md, EVP_sha256(), nullptr);
  ZSTD_DCtx* z = ZSTD_createDCtx();
  std::vector<char> in(ZSTD_DStreamInSize()), out(ZSTD_DStreamOutSize());
  for (const std::string& name : names) {
    FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) {
      fault = name + ": " + std::strerror(errno);
      break;
    }
    ZSTD_DCtx_reset(z, ZSTD_reset_session_only);
    for (size_t got; fault.empty() && (got = std::fread(in.data(), 1, in.size(), f)) > 0;) {
      ZSTD_inBuffer zin = {in.data(), got, 0};
      while (zin.pos < zin.size) {
        ZSTD_outBuffer zout = {out.data(), out.size(), 0};
        if (ZSTD_isError(ZSTD_decompressStream(z, &zout, &zin))) {
          fault = name + ": changed while it was read";
          break;
        }
        EVP_DigestUpdate(md, out.data(), zout.pos);
      }
    }
    std::fclose(f);
    if (!fault.empty()) break;
  }
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(md, d, &len);
  EVP_MD_CTX_free(md);
  ZSTD_freeDCtx(z);
  return hex(d, len);
}

template <typename Key>
int verify(int n, std::vector<std::string> names, int jobs, const std::string& listpath) {
  Shared<Key> sh;
  sh.n = n;
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  sh.names = names;
  sh.sha.assign(names.size(), "");
  const u128 expected = freetreecount(n);
  if (expected == 0 || expected > static_cast<u128>(INT64_MAX)) {
    std::fprintf(stderr, "treeverify: the number of free trees with %d nodes does not fit\n", n);
    return 2;
  }
  sh.keys.reserve(static_cast<size_t>(expected));
  std::vector<std::thread> pool;
  for (int j = 0; j < jobs; ++j)
    pool.emplace_back([&sh]() {
      std::vector<Key> keys;
      for (size_t i; (i = sh.nextfile++) < sh.names.size();) readfile(sh, i, keys);
      std::lock_guard<std::mutex> g(sh.lock);
      sh.keys.insert(sh.keys.end(), keys.begin(), keys.end());
    });
  for (std::thread& t : pool) t.join();
  if (!sh.ioerrors.empty()) {
    for (const std::string& e : sh.ioerrors) std::fprintf(stderr, "treeverify: %s\n", e.c_str());
    return 2;
  }

  std::string listing;
  for (size_t i = 0; i < names.size(); ++i) listing += sh.sha[i] + "  " + names[i] + "\n";
  if (!listpath.empty()) {
    FILE* f = std::fopen(listpath.c_str(), "w");
    const bool ok = f && std::fwrite(listing.data(), 1, listing.size(), f) == listing.size();
    if (!f || std::fclose(f) != 0 || !ok) {
      std::fprintf(stderr, "treeverify: can't write %s: %s\n", listpath.c_str(), std::strerror(errno));
      return 2;
    }
  }

  std::vector<std::string>& faults = sh.faults;
  std::sort(sh.keys.begin(), sh.keys.end());
  int64_t duplicates = 0;
  for (size_t i = 1; i < sh.keys.size(); ++i)
    if (sh.keys[i] == sh.keys[i - 1]) ++duplicates;
  if (duplicates) faults.push_back(std::to_string(duplicates) + " tree(s) given more than once");
  const int64_t distinct = static_cast<int64_t>(sh.keys.size()) - duplicates;
  if (static_cast<u128>(distinct) != expected)
    faults.push_back(std::to_string(distinct) + " distinct trees, but there are " + decimal(expected) +
                     " free trees with " + std::to_string(n) + " nodes");
  if (sh.badlines > static_cast<int64_t>(maxfaults))
    faults.push_back("... " + std::to_string(sh.badlines - static_cast<int64_t>(maxfaults)) + " more lines refused");
  if (sh.badlines || duplicates || static_cast<u128>(distinct) != expected) {
    for (const std::string& f : faults) std::printf("refused: %s\n", f.c_str());
    std::printf("NOT checked: the evidence in %zu file(s) is not every free tree with %d nodes, each harmoniously "
                "labelled\n",
                names.size(), n);
    return 1;
  }
  std::string fault;
  const std::string digest = digestofall(names, fault);
  if (!fault.empty()) {
    std::fprintf(stderr, "treeverify: %s\n", fault.c_str());
    return 2;
  }
  std::printf("checked independently: %lld labellings, digest %s\n", static_cast<long long>(sh.labellings),
              digest.c_str());
  return 0;
}

void usage() {
  std::fprintf(stderr,
               "usage: treeverify [-j J] [--list FILE] N PATH...\n"
               "  checks that the evidence files (PATH: a file, or a directory searched for *.zst) hold every\n"
               "  free tree with N nodes (1 to %d) once, each with a harmonious labelling\n"
               "  -j J         files read at once (default 1)\n"
               "  --list FILE  write \"<SHA-256 of its lines>  <name>\" for every file read\n"
               "  --count      print the number of free trees with N nodes (Otter's formula) and stop\n",
               maxnodes);
}

bool tonumber(const char* s, int lo, int hi, int& v) {
  char* end = nullptr;
  errno = 0;
  const long x = std::strtol(s, &end, 10);
  if (errno || end == s || *end || x < lo || x > hi) return false;
  v = static_cast<int>(x);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int jobs = 1, n = 0;
  bool countonly = false;
  std::string listpath;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "-j" || a == "--jobs") && i + 1 < argc) {
      if (!tonumber(argv[++i], 1, 1024, jobs)) return usage(), 2;
    } else if (a.rfind("-j", 0) == 0 && a.size() > 2) {
      if (!tonumber(argv[i] + 2, 1, 1024, jobs)) return usage(), 2;
    } else if (a == "--list" && i + 1 < argc) {
      listpath = argv[++i];
    } else if (a == "--count") {
      countonly = true;
    } else if (a == "-h" || a == "--help") {
      usage();
      return 0;
    } else if (!a.empty() && a[0] == '-') {
      return usage(), 2;
    } else if (n == 0) {
      if (!tonumber(argv[i], 1, maxnodes, n)) {
        std::fprintf(stderr, "treeverify: the node count must be 1 to %d, not %s\n", maxnodes, argv[i]);
        return 2;
      }
    } else {
      paths.push_back(a);
    }
  }
  if (n == 0 || (!countonly && paths.empty())) return usage(), 2;
  if (countonly) {
    std::printf("%s\n", decimal(freetreecount(n)).c_str());
    return 0;
  }
  std::vector<std::string> names;
  namespace fs = std::filesystem;
  for (const std::string& p : paths) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      for (fs::recursive_directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file() && it->path().extension() == ".zst") {
          std::string name = it->path().string();
          if (name.rfind("./", 0) == 0) name.erase(0, 2);
          names.push_back(name);
        }
      if (ec) {
        std::fprintf(stderr, "treeverify: can't search %s: %s\n", p.c_str(), ec.message().c_str());
        return 2;
      }
    } else {
      names.push_back(p);
    }
  }
  // A key of 2N + 3 bits: 64 of them hold the codes of up to 30 nodes.
  return 2 * n + 3 <= 64 ? verify<uint64_t>(n, names, jobs, listpath) : verify<u128>(n, names, jobs, listpath);
}
