// Running sums that keep their digits far from zero.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tvx::numeric {

// One step of a compensated sum: adds x to sum, and the rounding error of that addition (found
// exactly, without a branch) to carry. On doubles, or lane by lane on a vector of them.
template <class T>
inline void compensated_add(T& sum, T& carry, T x) {
  const T t = sum + x;
  const T x_part = t - sum;
  carry += (sum - (t - x_part)) + (x - x_part);
  sum = t;
}

// A running sum that carries the rounding error of each addition apart (compensated
// summation, the error of each addition found exactly without a branch): its total is good to
// about one rounding of the exact sum whatever the count and however far the values lie from 0
// against their spread, where a plain running sum loses a rounding of the running total per
// value. Its chain of dependent additions is no longer than the plain sum's. A total that is
// not finite, or that no rounding touched, is the plain sum's, so sums of zeros keep their sign.
struct CompensatedSum {
  double sum = -0.0;
  double carry = 0.0;

  void add(double x) { compensated_add(sum, carry, x); }
  double value() const { return carry != 0.0 && std::isfinite(sum) ? sum + carry : sum; }
};

// Two compensated sums in the two lanes of a vector: CompensatedSum::add on each lane, the same
// operations, so the same bits.
using SumPair = double __attribute__((vector_size(16)));
inline void add_pair(SumPair& sum, SumPair& carry, SumPair x) { compensated_add(sum, carry, x); }

// Four compensated sums side by side: the i-th value added (from 0) goes to sum i % 4, and the
// four are added up, their errors carried too, when the total is read. The total is as good
// as CompensatedSum's, and the same whether the values come one at a time or in runs of any
// length; a run's values go four at a time through four independent chains (two SumPairs),
// which costs less than the one chain of a plain running sum. Sums of zeros keep their sign,
// and a total that is not finite is what a plain sum gives.
class LanedSum {
 public:
  void add(double x) {
    const unsigned l = static_cast<unsigned>(count_ & 3);
    compensated_add(sum_[l], carry_[l], x);
    ++count_;
  }
  void add(const double* x, int64_t k) {
    int64_t i = 0;
    while (i < k && (count_ & 3) != 0) add(x[i++]);
    const int64_t quads = (k - i) / 4;
    if (quads > 0) {
      SumPair s01 = load(sum_), s23 = load(sum_ + 2), c01 = load(carry_), c23 = load(carry_ + 2);
      for (int64_t q = 0; q < quads; ++q, i += 4) {
        add_pair(s01, c01, load(x + i));
        add_pair(s23, c23, load(x + i + 2));
      }
      store(sum_, s01);
      store(sum_ + 2, s23);
      store(carry_, c01);
      store(carry_ + 2, c23);
      count_ += static_cast<uint64_t>(quads) * 4;
    }
    for (const double* p = x + i; p < x + k; ++p) add(*p);
  }
  double value() const {
    CompensatedSum total;
    double carry = 0.0;
    for (int l = 0; l < 4; ++l) {
      total.add(sum_[l]);
      carry += carry_[l];
    }
    carry += total.carry;
    return carry != 0.0 && std::isfinite(total.sum) ? total.sum + carry : total.sum;
  }

 private:
  static SumPair load(const double* p) {
    SumPair v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static void store(double* p, SumPair v) { std::memcpy(p, &v, sizeof v); }

  double sum_[4] = {-0.0, -0.0, -0.0, -0.0};
  double carry_[4] = {0.0, 0.0, 0.0, 0.0};
  uint64_t count_ = 0;
};

}  // namespace tvx::numeric
