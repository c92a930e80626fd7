#include "scale/num_text.hpp"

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

std::string fmt_debug_num(double v) {
  std::string s;
  if (special(v, s)) return s;
  double a = std::fabs(v);
  if (a == 0.0 || (a >= 1e-4 && a < 1e16)) {
    s = to_chars_fmt(v, std::chars_format::fixed);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
  }
  // scientific: "1.5e-05" -> "1.5e-5", "1e+16" -> "1e16"
  s = to_chars_fmt(v, std::chars_format::scientific);
  auto e = s.find('e');
  std::string mant = s.substr(0, e);
  std::string exp = s.substr(e + 1);
  bool neg = false;
  std::size_t i = 0;
  if (i < exp.size() && (exp[i] == '+' || exp[i] == '-')) {
    neg = exp[i] == '-';
    ++i;
  }
  while (i + 1 < exp.size() && exp[i] == '0') ++i;
  return mant + "e" + (neg ? "-" : "") + exp.substr(i);
}

std::string fmt_debug_str(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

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
