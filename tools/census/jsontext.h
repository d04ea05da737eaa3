// census.json's own layout of a JSON value: one line, ", " between the
// members and ": " after the keys (the lines a reader diffs stay short
// and stable), seconds to the millisecond, and strings escaped byte by
// byte, so that any bytes a fault quotes are written as they are.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace census {

using Json = nlohmann::ordered_json;

// A string as census.json writes it: '"' and '\' escaped, control
// characters as \u00XX, every other byte as it is.
std::string jsonstring(const std::string& s);
// A value in census.json's layout; a floating-point number with three
// decimals.
std::string jsontext(const Json& v);

}  // namespace census
