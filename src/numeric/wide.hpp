// A double with an exponent of its own (m * 2^e): a number beyond the double range, such as
// the pixel position of a value far outside a scale's domain, kept with a double's precision.
// The four operations never overflow; a sum of numbers more than 2^60 apart is the larger.
#pragma once
#include <cmath>
#include <cstdint>

namespace tvx::numeric {

struct Wide {
  double m = 0;     // 0, or |m| in [0.5, 1)
  int64_t e = 0;

  static Wide of(double v) {
    int k = 0;
    const double m = std::frexp(v, &k);
    return m == 0 ? Wide{} : Wide{m, k};
  }
  // The double it stands for (±inf beyond the double range, 0 below it).
  double value() const {
    if (m == 0) return 0;
    if (e > 1100) return std::copysign(INFINITY, m);
    if (e < -1100) return std::copysign(0.0, m);
    return std::ldexp(m, static_cast<int>(e));
  }
  bool negative() const { return m < 0; }
};

inline Wide wide_norm(double m, int64_t e) {
  if (m == 0 || !std::isfinite(m)) return Wide{m == 0 ? 0.0 : m, 0};
  int k = 0;
  const double f = std::frexp(m, &k);
  return Wide{f, e + k};
}
inline Wide operator*(Wide a, Wide b) { return wide_norm(a.m * b.m, a.e + b.e); }
inline Wide operator/(Wide a, Wide b) { return wide_norm(a.m / b.m, a.e - b.e); }
inline Wide operator-(Wide a) { return Wide{-a.m, a.e}; }
inline Wide operator+(Wide a, Wide b) {
  if (a.m == 0) return b;
  if (b.m == 0) return a;
  if (a.e < b.e) std::swap(a, b);
  if (a.e - b.e > 60) return a;
  return wide_norm(a.m + std::ldexp(b.m, static_cast<int>(b.e - a.e)), a.e);
}
inline Wide operator-(Wide a, Wide b) { return a + (-b); }
// |a| < |b|
inline bool wide_abs_less(Wide a, Wide b) {
  if (a.m == 0) return b.m != 0;
  if (b.m == 0) return false;
  if (a.e != b.e) return a.e < b.e;
  return std::fabs(a.m) < std::fabs(b.m);
}
// a < b
inline bool operator<(Wide a, Wide b) {
  const Wide d = a - b;
  return d.m < 0;
}

}  // namespace tvx::numeric
