/*
 * Scores a fit from its residuals, renders the scores as a three-line label, and adds annotation
 * columns to a table being built. The column functions push one field and one array together, so
 * the caller's two vectors stay in step; the row count comes from x or from row_count.
 */
#include "transform/regression/residuals.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace tvx::transform {

namespace {

// Non-finite values are spelled here and return early, so to_chars only sees finite numbers.
void append_fixed3(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v > 0 ? "inf" : "-inf";
    return;
  }
  // The largest double has 309 digits before the point; with sign, point and three decimals that
  // is 314 characters, so the conversion fits and r.ec needs no test.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
  out.append(buf, r.ptr);
}

}  // namespace

ResidualMetrics residual_metrics(std::span<const double> observed_y, std::span<const double> residuals) {
  double sse = 0.0, sae = 0.0;
  size_t k = 0;
  for (double r : residuals) {
    // k counts only the residuals summed, so 1, NaN, -3 gives sse 10 and k 2: RMSE is sqrt(5), MAE
    // is 2.
    if (!std::isfinite(r)) continue;
    sse += r * r;
    sae += std::abs(r);
    ++k;
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (k == 0 || observed_y.empty()) return {nan, nan, nan};
  double sum = 0.0;
  for (double y : observed_y) sum += y;
  const double mean = sum / static_cast<double>(observed_y.size());
  double sst = 0.0;
  for (double y : observed_y) sst += (y - mean) * (y - mean);
  ResidualMetrics m;
  // The test prevents a division by zero. A fit worse than the mean goes negative: sse 6 with sst
  // 4 gives -0.5.
  m.r2 = sst > 0.0 ? 1.0 - sse / sst : 0.0;
  m.rmse = std::sqrt(sse / static_cast<double>(k));
  m.mae = sae / static_cast<double>(k);
  return m;
}

std::string metrics_text(const ResidualMetrics& m) {
  std::string s = "R\xC2\xB2 ";
  append_fixed3(s, m.r2);
  s += "\nRMSE ";
  append_fixed3(s, m.rmse);
  s += "\nMAE ";
  append_fixed3(s, m.mae);
  return s;
}

void append_metrics_columns(std::vector<arrow::Field>& fields, std::vector<arrow::ArrayRef>& columns,
                            std::span<const double> x, std::span<const double> y,
                            const ResidualMetrics& metrics) {
  std::optional<size_t> anchor;
  double best = 0.0;
  for (size_t i = 0; i < x.size(); ++i) {
    if (!std::isfinite(x[i])) continue;
    // The !anchor test admits a first finite x below the initial best of 0.
    if (!anchor || x[i] >= best) {
      anchor = i;
      best = x[i];
    }
  }
  double y_pos = 0.0;
  bool have_y = false;
  for (double v : y) {
    if (!std::isfinite(v)) continue;
    // Without have_y, all-negative values would leave 0: -5, -2 must give -2.
    if (!have_y || v > y_pos) y_pos = v;
    have_y = true;
  }
  const std::string text = metrics_text(metrics);
  arrow::StringBuilder texts;
  arrow::PrimitiveBuilder<double> ys(arrow::make_type(arrow::TypeId::Float64));
  ys.reserve(static_cast<int64_t>(x.size()));
  for (size_t i = 0; i < x.size(); ++i) {
    if (anchor && *anchor == i) {
      (void)texts.append(text);  // one short text cannot overflow the offsets
      ys.append(y_pos);
    } else {
      texts.append_null();
      ys.append_null();
    }
  }
  fields.push_back(arrow::field("_metrics_text", arrow::make_type(arrow::TypeId::Utf8), true));
  columns.push_back(texts.finish());
  fields.push_back(arrow::field("_metrics_y", arrow::make_type(arrow::TypeId::Float64), true));
  columns.push_back(ys.finish());
}

void append_zero_ref_column(std::vector<arrow::Field>& fields, std::vector<arrow::ArrayRef>& columns,
                            size_t row_count) {
  arrow::PrimitiveBuilder<double> b(arrow::make_type(arrow::TypeId::Float64));
  b.reserve(static_cast<int64_t>(row_count));
  // With row_count 0 the loop adds nothing and the column is empty.
  for (size_t i = 0; i < row_count; ++i) i == 0 ? b.append(0.0) : b.append_null();
  fields.push_back(arrow::field("_ref_zero", arrow::make_type(arrow::TypeId::Float64), true));
  columns.push_back(b.finish());
}

}  // namespace tvx::transform
