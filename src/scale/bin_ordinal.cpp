/*
 * Sorts numbers into bins divided by explicit edges and returns the bin's index; the scheme is
 * just stored and printed. The constructor checks the edges, and the lookup depends on their
 * ascending order because it is a binary search.
 */
#include "scale/bin_ordinal.hpp"

#include <algorithm>
#include <cmath>

#include "scale/nice_ticks.hpp"
#include "scale/num_text.hpp"

namespace tvx::scale {

std::string fmt_debug_opt_str(const std::optional<std::string>& s) {
  return s ? "Some(" + fmt_debug_str(*s) + ")" : "None";
}

Result<BinOrdinalScale> new_bin_ordinal_scale(const std::vector<double>& bins,
                                              const std::optional<std::string>& scheme) {
  if (bins.empty()) return tvx::err("bins must be non-empty");
  TVX_TRY(check_finite_values("bins", bins));
  for (std::size_t i = 1; i < bins.size(); ++i) {
    if (!(bins[i] > bins[i - 1])) return tvx::err("bins must be strictly sorted ascending");
  }
  return BinOrdinalScale{bins, scheme};
}

std::optional<std::uint64_t> scale(const BinOrdinalScale& s, double x) {
  // NaN compares false with every edge, so without this test it would land in the last bin.
  if (std::isnan(x)) return std::nullopt;
  // For edges 10, 20 and 30, the value 5 gives 0, 20 gives 2 and 30 gives 3: a value on an edge
  // belongs to the bin above.
  return static_cast<std::uint64_t>(std::upper_bound(s.bins.begin(), s.bins.end(), x) - s.bins.begin());
}

std::vector<double> ticks(const BinOrdinalScale& s) { return s.bins; }
BinOrdinalScale nice(const BinOrdinalScale& s) { return s; }

std::string repr(const BinOrdinalScale& s) {
  return "BinOrdinalScale(bins=" + fmt_debug_num_list(s.bins) + ", scheme=" + fmt_debug_opt_str(s.scheme) + ")";
}

}  // namespace tvx::scale
