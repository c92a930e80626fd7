// The numeric core of the Smooth transform: the five curve fits (straight line, LOESS,
// polynomial, line in ln x, line in sqrt x), their confidence bands on a grid, and the fitted
// curve as a callable predictor for residuals.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "numeric/linalg.hpp"
#include "spec/transform_spec.hpp"

namespace tvx::transform {

// A curve on a grid: values and the lower and upper band bounds (NaN without a band; NaN in
// all three where the curve has no value).
struct SmoothCurve {
  std::vector<double> values, lower, upper;
};

// Least-squares polynomial of degree d in the centred and scaled variable
// u = (x - centre) / scale, so that no power of a large or tiny x enters the fit.
struct PolyFit {
  double centre = 0.0;
  double scale = 1.0;
  std::vector<double> coefficients;  // c_0 ... c_d in ascending powers of u
  numeric::DenseMatrix cov_unscaled;          // (U^T U)^-1 of the design in u
  // The sum of squared residuals of y taken at unit magnitude: the true one is sse * 4^y_exponent
  // (a fit of y near 1e-200 or 1e200 has residual squares that would leave the doubles).
  double sse = 0.0;
  int y_exponent = 0;
  double operator()(double x) const;  // Horner in u
  // x_g^T (U^T U)^-1 x_g at x (the variance factor of the fitted mean there).
  double variance_factor(double x) const;
};

// The least-squares polynomial of degree d (0 fits the mean), or none when there are fewer
// than d + 1 distinct x, a non-finite value, or a numerically rank-deficient design (pivoted
// QR with a relative rank test).
std::optional<PolyFit> fit_polynomial(std::span<const double> xs, std::span<const double> ys, size_t degree);
// The Smooth transform's polynomial: fit_polynomial, and none for degree 0 or d >= m.
std::optional<PolyFit> polyfit_least_squares(std::span<const double> xs, std::span<const double> ys,
                                             std::uint8_t degree);

// A straight line in u (x, ln x or sqrt x) through the means; the mean of u is held as
// mu + du (du what mu, a rounded double, leaves out). Evaluated about the mean, so that a u far
// from 0 keeps every digit of the curve, and with u's distance from it taken at unit magnitude
// (times 2^-e, exact), so that the slope b (per that unit) is a double whatever the magnitude
// of u: a slope of 1e-300 or 1e300 per unit of u is neither 0 nor infinite.
struct MeanLine {
  double mu = 0.0, du = 0.0, mv = 0.0, b = 0.0;
  int e = 0;
  double centred(double u) const { return (u - mu) - du; }
  double unit(double u) const { return std::ldexp(centred(u), -e); }
  double operator()(double u) const { return mv + b * unit(u); }
};

// The fitted curve as a callable.
class SmoothPredictor {
 public:
  struct Linear { MeanLine line; };
  struct LogX { MeanLine line; };
  struct SqrtX { MeanLine line; };
  struct Polynomial { PolyFit fit; };
  struct Loess {
    std::vector<double> xs, ys;  // sorted by x
    size_t k;
    std::uint8_t degree;
  };
  struct Nan {};
  using Kind = std::variant<Linear, LogX, SqrtX, Polynomial, Loess, Nan>;

  explicit SmoothPredictor(Kind kind) : kind_(std::move(kind)) {}
  double operator()(double x) const;
  const Kind& kind() const { return kind_; }

 private:
  Kind kind_;
};

// Neighbourhood size of LOESS: min(max(ceil(bandwidth * m), degree + 1), m), a negative or
// NaN product counting as 0.
size_t loess_neighbourhood(double bandwidth, std::uint8_t degree, size_t m);

// The local regression estimate at x0 over the k points nearest to x0 (xs sorted ascending;
// equal distances resolved towards the left) with tricube weights, the farthest point of the
// window weighted 0. Local degree 1 or 2; NaN when the window holds at most `degree` points,
// the weighted design is degenerate, or the degree is other than 1 or 2.
double loess_estimate(double x0, std::span<const double> xs, std::span<const double> ys, size_t k,
                      std::uint8_t degree);

// The pairs sorted by x ascending (stable), as two new vectors.
std::pair<std::vector<double>, std::vector<double>> sort_pairs_by_x(std::span<const double> xs,
                                                                    std::span<const double> ys);

// The curve on the grid with its band, or none when the method cannot be fitted to the
// points (m >= 2 expected).
std::optional<SmoothCurve> smooth_curve_on_grid(const spec::SmoothSpec& spec, std::span<const double> xs,
                                                std::span<const double> ys, std::span<const double> grid);

// The fitted curve as a predictor (NaN everywhere when the method cannot be fitted).
SmoothPredictor fit_smooth_predictor(const spec::SmoothSpec& spec, std::span<const double> xs,
                                     std::span<const double> ys);

// Number of bootstrap replicates of the LOESS band.
inline constexpr size_t kLoessBootstrapReplicates = 200;

}  // namespace tvx::transform
