#include "scale/num_text.hpp"

#include "json/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace tvx::scale {

namespace {

bool special(double v, std::string& out) {
  if (std::isnan(v)) {
    out = "NaN";
    return true;
  }
  if (std::isinf(v)) {
    out = v > 0 ? "inf" : "-inf";
    return true;
  }
  return false;
}

std::string to_chars_fmt(double v, std::chars_format f) {
  // fixed form of the largest double needs ~330 characters
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, v, f);
  if (res.ec != std::errc()) return "NaN";
  return std::string(buf, res.ptr);
}

}  // namespace

std::string fmt_num(double v) {
  std::string s;
  if (special(v, s)) return s;
  if (v == 0.0) return std::signbit(v) ? "-0" : "0";
  return to_chars_fmt(v, std::chars_format::fixed);
}

std::string fmt_debug_num(double v) { return debug_f64(v); }

std::string fmt_debug_str(std::string_view s) { return debug_str(s); }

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
