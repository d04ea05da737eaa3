// What the census tools share around their command lines and their files:
// checks of option values (CLI11, parsed by cli::parse in
// tools/census/commandline.h), and the files a tool writes for a unit.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

#include "tools/census/plan.h"
#include "tools/census/commandline.h"

namespace census {

// A check for a count given as text: "<what> must be a number from lo to hi,
// not 'x'".  The option is bound to a string and read with tocount after the
// parse, so that every tool gives the same message for the same mistake.
CLI::Validator countcheck(const std::string& what, int64_t lo, int64_t hi);
int64_t tocount(const std::string& text);

// Names that go into file names and into generated shell scripts are held to
// characters that need no quoting anywhere: letters, digits, '_' and '-'.
bool plainname(const std::string& name);

// The plain form of a unit's data.txt, as text.
std::string plaintext(const Unit& u, int node);

// The directory of the running program ("." when it can't be told).
std::string selfdir();

// Makes the directory and its parents; empty on success, else the fault
// ("path: reason").
std::string makedirs(const std::string& path);

}  // namespace census
