/*
 * Serialises a JSON value by recursion: jsontext starts an empty string and put appends to it
 * depth first, calling itself for members and elements, and jsonstring for keys and string values.
 */
#include "tools/census/jsontext.h"

#include <cstdio>

namespace census {

std::string jsonstring(const std::string& s) {
  std::string o = "\"";
  for (const char c : s) {
    // The cast in the next test keeps bytes from 0x80 up, negative where char is signed, from
    // passing as control characters.
    if (c == '"' || c == '\\') {
      o += '\\';
      o += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      o += buf;
    } else {
      o += c;
    }
  }
  return o + "\"";
}

namespace {
void put(const Json& v, std::string& o) {
  switch (v.type()) {
    case Json::value_t::object: {
      o += '{';
      bool first = true;
      // ordered_json yields members in insertion order, so the output keeps it.
      for (const auto& [key, value] : v.items()) {
        if (!first) o += ", ";
        first = false;
        o += jsonstring(key);
        o += ": ";
        put(value, o);
      }
      o += '}';
      break;
    }
    case Json::value_t::array: {
      o += '[';
      for (size_t i = 0; i < v.size(); ++i) {
        if (i) o += ", ";
        put(v[i], o);
      }
      o += ']';
      break;
    }
    // Not dump(), which by default throws on a string that isn't valid UTF-8.
    case Json::value_t::string: o += jsonstring(v.get_ref<const std::string&>()); break;
    case Json::value_t::number_float: {
      char b[64];
      // 2.5 becomes 2.500, while an integer 2 goes through dump() and stays 2.
      std::snprintf(b, sizeof b, "%.3f", v.get<double>());
      o += b;
      break;
    }
    default: o += v.dump(); break;  // integers, booleans, null
  }
}
}  // namespace

std::string jsontext(const Json& v) {
  std::string o;
  put(v, o);
  return o;
}

}  // namespace census
