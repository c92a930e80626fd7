/*
 * Produces the number and text forms used in scale messages and printed scales. Single values are
 * passed on to the shared number_text functions, and the list forms join those results.
 */
#include "scale/num_text.hpp"

#include "json/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace tvx::scale {

std::string fmt_num(double v) { return message_number(v); }

std::string fmt_debug_num(double v) { return debug_f64(v); }

std::string fmt_debug_str(std::string_view s) { return debug_str(s); }

// The separator goes before each element but the first, so an empty list gives "[]".
std::string fmt_debug_num_list(const std::vector<double>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    out += fmt_debug_num(values[i]);
  }
  return out + "]";
}

std::string fmt_debug_str_list(const std::vector<std::string>& labels) {
  std::string out = "[";
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i) out += ", ";
    out += fmt_debug_str(labels[i]);
  }
  return out + "]";
}

}  // namespace tvx::scale
