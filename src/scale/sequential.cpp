/*
 * Builds and prints the record of a sequential colour scale request, without mapping any values
 * itself.
 */
#include "scale/sequential.hpp"

#include "scale/bin_ordinal.hpp"
#include "scale/num_text.hpp"

namespace tvx::scale {

SequentialScale new_sequential_scale(const std::optional<std::string>& scheme,
                                     const std::optional<std::vector<double>>& domain, bool reverse) {
  SequentialScale s;
  s.scheme = scheme;
  s.reverse = reverse;
  // A domain that is absent stays absent, which differs from one that is given but too short; repr
  // shows the first as None.
  if (domain) s.domain = domain->size() >= 2 ? Pair{(*domain)[0], (*domain)[1]} : Pair{0.0, 1.0};
  return s;
}

std::string repr(const SequentialScale& s) {
  std::string dom = s.domain ? "Some((" + fmt_debug_num((*s.domain)[0]) + ", " + fmt_debug_num((*s.domain)[1]) + "))"
                             : "None";
  return "SequentialScale(scheme=" + fmt_debug_opt_str(s.scheme) + ", domain=" + dom +
         ", reverse=" + fmt_bool(s.reverse) + ")";
}

}  // namespace tvx::scale
