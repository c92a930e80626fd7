/*
 * Builds the record of a diverging colour scale, bringing a domain of any length to three numbers,
 * and prints it as text. Nothing is validated here, so order and finiteness of the values are up
 * to the caller.
 */
#include "scale/diverging.hpp"

#include "scale/bin_ordinal.hpp"
#include "scale/num_text.hpp"

namespace tvx::scale {

DivergingScale new_diverging_scale(const std::optional<std::string>& scheme,
                                   const std::optional<std::vector<double>>& domain,
                                   std::optional<double> domain_mid) {
  DivergingScale s;
  s.scheme = scheme;
  // Stored beside the domain and not merged into it: the middle entry below ignores this value.
  s.domain_mid = domain_mid;
  if (domain) {
    const auto& d = *domain;
    if (d.size() >= 3) {
      s.domain = std::array<double, 3>{d[0], d[1], d[2]};
    } else if (d.size() == 2) {
      // Two values get their midpoint as the centre: -10 and 30 become -10, 10, 30.
      s.domain = std::array<double, 3>{d[0], (d[0] + d[1]) * 0.5, d[1]};
    } else {
      // An empty or one-element list is replaced as a whole, so a single given value is dropped.
      s.domain = std::array<double, 3>{0.0, 0.5, 1.0};
    }
  }
  return s;
}

std::string repr(const DivergingScale& s) {
  std::string dom = "None";
  if (s.domain) {
    const auto& d = *s.domain;
    dom = "Some((" + fmt_debug_num(d[0]) + ", " + fmt_debug_num(d[1]) + ", " + fmt_debug_num(d[2]) + "))";
  }
  std::string mid = s.domain_mid ? "Some(" + fmt_debug_num(*s.domain_mid) + ")" : "None";
  return "DivergingScale(scheme=" + fmt_debug_opt_str(s.scheme) + ", domain=" + dom + ", domain_mid=" + mid + ")";
}

}  // namespace tvx::scale
