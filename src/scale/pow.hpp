// Power and square-root scales: a sign-preserving power, then linear placement.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "scale/continuous.hpp"

namespace tvx::scale {

struct PowScale {
  std::optional<double> padding;
  Pair domain{0.0, 1.0};
  Pair range{0.0, 1.0};
  double exponent = 2.0;
  bool clamp = false;
  bool range_given = false;
  bool domain_given = false;
  bool operator==(const PowScale&) const = default;
};

// The square-root scale: the same record with the exponent fixed at 0.5; a distinct
// type so the two never compare equal.
struct SqrtScale {
  PowScale inner = [] {
    PowScale p;
    p.exponent = 0.5;
    return p;
  }();
  bool operator==(const SqrtScale&) const = default;
};

Result<PowScale> new_pow_scale(const std::optional<std::vector<double>>& domain,
                               const std::optional<std::vector<double>>& range, double exponent, bool clamp,
                               bool nice, std::optional<double> padding);
Result<SqrtScale> new_sqrt_scale(const std::optional<std::vector<double>>& domain,
                                 const std::optional<std::vector<double>>& range, bool clamp, bool nice,
                                 std::optional<double> padding);
// Renderer builder: no validation, no nicing.
PowScale make_pow_scale(const std::vector<double>& domain, const std::vector<double>& range, bool clamp,
                        double exponent);

double pow_map(const PowScale& s, double x);
double pow_invert(const PowScale& s, double y);

double scale(const PowScale& s, double x);
double invert(const PowScale& s, double y);
Result<std::vector<double>> ticks(const PowScale& s, std::uint64_t count = 10);
PowScale nice(const PowScale& s);
std::string repr(const PowScale& s);

double scale(const SqrtScale& s, double x);
double invert(const SqrtScale& s, double y);
Result<std::vector<double>> ticks(const SqrtScale& s, std::uint64_t count = 10);
SqrtScale nice(const SqrtScale& s);
std::string repr(const SqrtScale& s);

}  // namespace tvx::scale
