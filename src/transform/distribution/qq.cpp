// QQ: the sorted values of a column against the quantiles of a reference distribution at
// their plotting positions; ties can be spread by seeded draws.
#include <algorithm>
#include <cmath>

#include "base/rng.hpp"
#include "transform/distribution/distribution.hpp"
#include "transform/distribution/distribution_util.hpp"
#include "transform/numeric_util.hpp"
#include "transform/record_checks.hpp"

namespace tvx::transform {

// Pairs the k-th smallest value with the reference quantile at the k-th plotting position, so row
// order in the output is by value and not by input row.
BatchResult stat_qq(const spec::QQSpec& spec, const arrow::RecordBatch& batch) {
  using arrow::TypeId;
  const auto vi = batch.schema->find(spec.field);
  if (!vi) return err("stat_qq: " + fill_message("column '{}' not found", {spec.field}));
  if (!reads_as_numbers(batch.schema->fields[*vi].type))
    return err("stat_qq: " + fill_message("column '{}' must hold numbers, dates or times", {spec.field}));
  const arrow::ArrayRef numbers = numbers_column(batch.columns[*vi]);
  const arrow::ArrayData& col = *numbers;
  if (col.type.id != TypeId::Float64)
    return err("stat_qq: " + fill_message("expected Float64Array for column '{}'", {spec.field}));
  // A value at infinity (or none) has no plotting position among the others: left out, and counted.
  RowsLeftOut left;
  std::vector<double> sample = float64_finite_values(col, nullptr, left);
  // The division by n below needs at least one value.
  if (sample.empty()) return err(std::string("stat_qq: empty input after filter"));
  std::sort(sample.begin(), sample.end());

  const size_t n = sample.size();
  const double dn = static_cast<double>(n);
  std::vector<double> p(n);
  // Four values get 0.125, 0.375, 0.625 and 0.875. Staying strictly between 0 and 1 keeps the
  // logarithm and the normal quantile finite.
  for (size_t k = 1; k <= n; ++k) p[k - 1] = (static_cast<double>(k) + -0.5) / dn;

  if (spec.dequantize) {
    ChaCha8 rng(spec.seed);
    std::vector<double> draws;
    size_t a = 0;
    while (a < n) {
      // Finds the run a..e of equal values, which are adjacent because the sample is sorted.
      size_t e = a;
      while (e + 1 < n && sample[e + 1] == sample[a]) ++e;
      if (e > a) {
        // Draws stay within the run's own positions: a tie at indices 1 and 2 of four draws
        // between 0.375 and 0.625, so neighbouring positions are not crossed.
        const double lo = p[a], hi = p[e];
        draws.clear();
        for (size_t j = a; j <= e; ++j) draws.push_back(lo + (hi - lo) * rng.next_unit_f64());
        // Keeps p ascending within the run, as it is elsewhere.
        std::sort(draws.begin(), draws.end());
        std::copy(draws.begin(), draws.end(), p.begin() + static_cast<std::ptrdiff_t>(a));
      }
      a = e + 1;
    }
  }

  std::vector<double> theoretical(n);
  if (spec.distribution == "uniform") {
    theoretical = p;
  } else if (spec.distribution == "exponential") {
    // The inverse of the unit-rate exponential distribution: p = 0.5 gives about 0.693.
    for (size_t k = 0; k < n; ++k) theoretical[k] = -std::log(1.0 - p[k]);
  } else if (spec.distribution == "normal") {
    for (size_t k = 0; k < n; ++k) theoretical[k] = normal_quantile_ppnd16(p[k]);
  } else {
    // The dereference relies on the check returning a message for each name not handled above, so
    // a new distribution must be added in both places.
    return err(*check_qq_distribution(spec, "stat_qq"));
  }
  auto out = assemble_batch({arrow::field("theoretical", f64_type(), false), arrow::field("sample", f64_type(), false)},
                            {f64_column(theoretical), f64_column(sample)}, static_cast<int64_t>(n), "stat_qq");
  return with_rows_left_out(std::move(out), "stat_qq", left, "'" + spec.field + "'");
}

}  // namespace tvx::transform
