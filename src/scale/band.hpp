// Band scale: categories onto equal steps of a pixel range, each with a padded band.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "scale/continuous.hpp"

namespace tvx::scale {

struct BandScale {
  std::vector<std::string> domain;
  std::optional<Pair> range;  // (0, 1) used when absent
  double padding_inner = 0.1;
  double padding_outer = 0.1;
  double align = 0.5;
  bool operator==(const BandScale&) const = default;
};

// padding only supplies the defaults of padding_inner and padding_outer. A range with
// fewer than two entries is stored as (0, 1); extra entries are ignored.
Result<BandScale> new_band_scale(const std::optional<std::vector<std::string>>& domain, double padding,
                                 std::optional<double> padding_inner, std::optional<double> padding_outer,
                                 double align, const std::optional<std::vector<double>>& range);

// Band layout: step = span / max(n - inner + 2 outer, 1); the bands as a block of
// step * (n - inner) are placed in the range by align, band i at start + step * i.
double scale(const BandScale& s, const std::string& value);
double bandwidth(const BandScale& s);
double step(const BandScale& s);
std::vector<std::string> ticks(const BandScale& s);
BandScale nice(const BandScale& s);
std::string repr(const BandScale& s);

// Shared by band and point scales: the stored form of an optional range argument.
std::optional<Pair> stored_range(const std::optional<std::vector<double>>& range);
// First position of value in labels, or -1.
long find_label(const std::vector<std::string>& labels, const std::string& value);

}  // namespace tvx::scale
