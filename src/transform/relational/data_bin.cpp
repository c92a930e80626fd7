// DataBin: the lower edge of each row's bin, appended as a Float64 column.
#include <cmath>
#include <limits>

#include "base/panic.hpp"
#include "transform/buffer_pool.hpp"
#include "transform/numeric_util.hpp"
#include "transform/relational/relational.hpp"

namespace tvx::transform {

BatchResult data_bin(const spec::DataBinSpec& spec, const arrow::RecordBatch& batch) {
  using arrow::TypeId;
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  if (!batch.schema) panic("data_bin: record batch without schema");
  const auto pos = batch.schema->find(spec.field);
  if (!pos) return err("data_bin: column '" + spec.field + "' not found");
  const arrow::ArrayRef numbers = numbers_column(batch.columns[*pos]);
  const arrow::ArrayData& col = *numbers;
  if (!reads_as_numbers(batch.schema->fields[*pos].type) || col.type.id != TypeId::Float64)
    return err("data_bin: column '" + spec.field + "' must hold numbers, dates or times");
  const int64_t n = batch.num_rows;
  const double* v = reinterpret_cast<const double*>(col.buffers[1].data) + col.offset;
  const bool nulls = col.null_count > 0;
  auto present = [&](int64_t i) { return (!nulls || col.is_valid(i)) && !std::isnan(v[i]); };

  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  bool any = false;
  for (int64_t i = 0; i < n; ++i) {
    if (!present(i)) continue;
    any = true;
    lo = std::fmin(lo, v[i]);
    hi = std::fmax(hi, v[i]);
  }
  std::vector<double> out(static_cast<size_t>(n), kNaN);
  if (any) {
    double s;
    if (spec.step) {
      s = *spec.step;
    } else {
      const double d = spec.maxbins ? static_cast<double>(*spec.maxbins) : 10.0;
      const double raw = (hi - lo) / d;
      if (!spec.nice) {
        s = raw;
      } else if (std::isfinite(raw) && raw > 0.0) {
        const double e = std::pow(10.0, std::floor(std::log10(raw)));
        const double f = raw / e;
        s = f <= 1.5 ? e : f <= 3.0 ? e * 2.0 : f <= 7.0 ? e * 5.0 : e * 10.0;
      } else {
        s = 1.0;
      }
    }
    if (std::isfinite(s) && s > 0.0) {
      const double o = spec.nice ? s * std::floor(lo / s) : lo;
      // The edge o + s k at or below the value: the quotient rounds, and may name the edge beside
      // it, so the edges as written decide (a value on an edge starts its bin).
      for (int64_t i = 0; i < n; ++i) {
        if (!present(i)) continue;
        double k = std::floor((v[i] - o) / s);
        if (o + s * (k + 1.0) <= v[i]) k += 1.0;
        else if (o + s * k > v[i]) k -= 1.0;
        out[static_cast<size_t>(i)] = o + s * k;
      }
    } else {
      // No usable step: every present value falls into the one bin at lo; missing values
      // stay missing.
      for (int64_t i = 0; i < n; ++i)
        if (present(i)) out[static_cast<size_t>(i)] = lo;
    }
  }
  const std::string name = spec.as_ ? *spec.as_ : spec.field + "_bin";
  return append_columns("data_bin", batch, {arrow::field(name, arrow::make_type(TypeId::Float64), true)},
                        {f64_column(out)});
}

}  // namespace tvx::transform
