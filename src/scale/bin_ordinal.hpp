// Bin-ordinal colour scale: explicit bin edges, each bin a colour of a scheme.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace tvx::scale {

struct BinOrdinalScale {
  std::vector<double> bins;  // non-empty, finite, strictly ascending
  std::optional<std::string> scheme;
  bool operator==(const BinOrdinalScale&) const = default;
};

Result<BinOrdinalScale> new_bin_ordinal_scale(const std::vector<double>& bins, const std::optional<std::string>& scheme);
// Number of edges <= x; none for NaN.
std::optional<std::uint64_t> scale(const BinOrdinalScale& s, double x);
inline std::uint64_t num_bins(const BinOrdinalScale& s) { return s.bins.size() + 1; }
std::vector<double> ticks(const BinOrdinalScale& s);
BinOrdinalScale nice(const BinOrdinalScale& s);
std::string repr(const BinOrdinalScale& s);

// Debug text of an optional text: "None" or "Some(\"...\")".
std::string fmt_debug_opt_str(const std::optional<std::string>& s);

}  // namespace tvx::scale
