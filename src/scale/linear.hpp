// Linear position scale: affine from domain to range, no extrapolation.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "scale/continuous.hpp"

namespace tvx::scale {

struct LinearScale {
  std::optional<double> padding;
  Pair domain{0.0, 1.0};
  Pair range{0.0, 1.0};
  bool clamp = false;
  bool range_given = false;
  bool domain_given = false;
  bool operator==(const LinearScale&) const = default;
};

// Python constructor: validates and nices as asked.
Result<LinearScale> new_linear_scale(const std::optional<std::vector<double>>& domain,
                                     const std::optional<std::vector<double>>& range, bool clamp, bool nice,
                                     std::optional<double> padding);
// Renderer builder: first two entries of each list, no validation.
LinearScale make_linear_scale(const std::vector<double>& domain, const std::vector<double>& range, bool clamp,
                              bool nice);

double scale(const LinearScale& s, double x);
double invert(const LinearScale& s, double y);
Result<std::vector<double>> ticks(const LinearScale& s, std::uint64_t count = 10);
LinearScale nice(const LinearScale& s);
std::string repr(const LinearScale& s);

// The affine maps shared with the time scale.
double affine_map(double x, Pair d, Pair r, bool clamp);
// affine_map of each of v[0, n), in place.
void affine_map_span(double* v, std::size_t n, Pair d, Pair r, bool clamp);
double affine_invert(double y, Pair d, Pair r, bool clamp);

}  // namespace tvx::scale
