// Steps shared by the regression kernels: the x/y column lookup, the gathering of
// observations, the centred and scaled frame of x and the Float64 output batches.
#include "transform/regression/regression.hpp"

#include <algorithm>
#include <cmath>

#include "arrow/columns.hpp"
#include "arrow/types.hpp"
#include "json/number_text.hpp"
#include "transform/numeric_util.hpp"

namespace tvx::transform {

// Only words the refusal. The caller compares n with kMaxGridPoints itself, as logistic_fit does
// before it allocates any grid vector.
std::string grid_limit_message(std::string_view prefix, std::string_view what, uint64_t n) {
  return std::string(prefix) + ": " + std::string(what) + " = " + std::to_string(n) +
         " grid points is more than the limit of " + std::to_string(kMaxGridPoints);
}

// A max_iter of 0 becomes 1, so a fit's loop runs at least once and its coefficients come from a
// real step; a value above kMaxFitIterations comes down to it.
uint64_t fit_iterations(uint64_t max_iter) { return std::clamp<uint64_t>(max_iter, 1, kMaxFitIterations); }

std::string not_converged_warning(std::string_view prefix, std::string_view what, std::string_view unit,
                                  uint64_t run, uint64_t max_iter, std::string_view measure, double change,
                                  double tol) {
  std::string out = std::string(prefix) + ": " + std::string(what);
  // Here the caller's own max_iter ended the fit, so the short wording is enough. `run` is printed
  // rather than max_iter because the two differ at 0, where one iteration still runs.
  if (max_iter <= kMaxFitIterations) {
    out += " did not converge in " + std::to_string(run) + " " + std::string(unit);
  } else {
    // Cutting the last character turns the plural unit into its singular ("iterations" to
    // "iteration"), so `unit` must be a plural that ends in a plain s.
    out += " stopped at the limit of " + std::to_string(run) + " " + std::string(unit) + " (max_iter = " +
           std::to_string(max_iter) + ") without converging: the last " + std::string(unit.substr(0, unit.size() - 1)) +
           " changed " + std::string(measure) + " by " +
           message_number(change) + " (tol " + message_number(tol) + ")";
  }
  return out + "; the last iterate is used";
}

TransformResult<std::pair<arrow::ArrayRef, arrow::ArrayRef>> float64_xy_columns(
    const arrow::RecordBatch& batch, const std::string& x, const std::string& y, std::string_view not_found,
    std::string_view not_float) {
  if (!batch.schema) panic("float64_xy_columns: record batch without schema");
  // Both names are looked up before either type is tested, so a missing y is reported even when x
  // is not numeric.
  const auto xi = batch.schema->find(x);
  if (!xi) return err(fill_message(not_found, {x}));
  const auto yi = batch.schema->find(y);
  if (!yi) return err(fill_message(not_found, {y}));
  if (!reads_as_numbers(batch.schema->fields[*xi].type)) return err(fill_message(not_float, {x}));
  if (!reads_as_numbers(batch.schema->fields[*yi].type)) return err(fill_message(not_float, {y}));
  return std::make_pair(numbers_column(batch.columns[*xi]), numbers_column(batch.columns[*yi]));
}

// For xs = 10, 20, 60 the centre is 30 and the scale 30, so u runs over -2/3, -1/3, 1. Empty input
// keeps the default frame, which leaves x as it is.
XFrame centred_frame(std::span<const double> xs) {
  XFrame f;
  if (xs.empty()) return f;
  double sum = 0.0;
  for (double x : xs) sum += x;
  f.centre = sum / static_cast<double>(xs.size());
  double spread = 0.0;
  for (double x : xs) spread = std::max(spread, std::abs(x - f.centre));
  // Equal x give a spread of 0, and dividing by it would turn every u into NaN; a scale of 1
  // leaves them at 0 or close to it.
  f.scale = spread > 0.0 && std::isfinite(spread) ? spread : 1.0;
  return f;
}

Observations gather_observations(const arrow::ArrayData& x, const arrow::ArrayData& y,
                                 const std::vector<size_t>* rows) {
  Observations o;
  const auto take = [&](size_t r) {
    const auto i = static_cast<int64_t>(r);
    // A row index past the end of the shorter column is passed over and not counted in `left`.
    if (i >= x.length || i >= y.length) return;
    const bool x_valid = x.is_valid(i), y_valid = y.is_valid(i);
    // The slot of a null is not read. The 0.0 put in its place is told apart from a real zero by
    // the validity flag handed to keep.
    const double xv = x_valid ? x.value<double>(i) : 0.0, yv = y_valid ? y.value<double>(i) : 0.0;
    if (!o.left.keep(x_valid, xv, y_valid, yv)) return;
    o.x.push_back(xv);
    o.y.push_back(yv);
  };
  // A null pointer and an empty list differ: the first takes every row, the second none.
  if (rows) {
    o.x.reserve(rows->size());
    o.y.reserve(rows->size());
    for (size_t r : *rows) take(r);
  } else {
    const auto n = static_cast<size_t>(std::min(x.length, y.length));
    o.x.reserve(n);
    o.y.reserve(n);
    for (size_t r = 0; r < n; ++r) take(r);
  }
  return o;
}

BatchResult with_xy_rows_left_out(BatchResult out, std::string_view kernel, const RowsLeftOut& left,
                                  const std::string& x, const std::string& y) {
  return with_rows_left_out(std::move(out), kernel, left, "'" + x + "' or '" + y + "'");
}

FitNeed polynomial_fit_need(size_t degree) {
  static constexpr const char* kNames[] = {"a constant fit", "a linear fit", "a quadratic fit", "a cubic fit"};
  // The table covers degrees 0 to 3. Degree 3 gives "a cubic fit" with 4 points; degree 5 falls
  // through to the built name with 6.
  if (degree < 4) return {kNames[degree], degree + 1};
  return {"a polynomial fit of degree " + std::to_string(degree), degree + 1};
}

// Sorting a copy puts equal values side by side, so each change of value counts one. For {2, 1, 2}
// and points = 3 the count is 2 and the result false. The count stops at `points`, so it is the
// full number of distinct values only when the result is false. The values must hold no NaN, which
// would break the ordering std::sort relies on.
bool has_distinct_values(std::span<const double> values, size_t points, size_t& distinct) {
  std::vector<double> sorted(values.begin(), values.end());
  std::sort(sorted.begin(), sorted.end());
  distinct = 0;
  for (size_t i = 0; i < sorted.size() && distinct < points; ++i) distinct += i == 0 || sorted[i] != sorted[i - 1];
  return distinct >= points;
}

void ShortGroups::add(const arrow::RecordBatch& batch, std::span<const std::string> groupby, int64_t first_row,
                      size_t distinct) {
  std::optional<std::string> name;
  if (!groupby.empty()) {
    std::string text;
    for (size_t k = 0; k < groupby.size(); ++k) {
      const auto at = batch.schema->find(groupby[k]);
      std::optional<std::string> value;
      // A groupby column that is not in the schema, or whose type has no text form, also ends up
      // as "null" in the name.
      if (at && arrow::has_value_text(batch.schema->fields[*at].type))
        value = arrow::value_text_at(*batch.columns[*at], first_row);
      if (k > 0) text += ", ";
      text += value ? "'" + *value + "'" : std::string("null");
    }
    name = groupby.size() > 1 ? "(" + text + ")" : text;
  }
  groups.emplace_back(std::move(name), distinct);
}

// The one `need` speaks for all the groups, so it has to be set before this call; regression_curve
// sets it just before each add.
std::optional<std::string> ShortGroups::warning(std::string_view kernel) const {
  if (groups.empty()) return std::nullopt;
  std::string m(kernel);
  m += ": " + need.name + " needs at least " + std::to_string(need.points) + " points with distinct x; ";
  constexpr size_t kNamed = 3;
  const size_t named = std::min(groups.size(), kNamed);
  for (size_t i = 0; i < named; ++i) {
    // " and " goes before the last named group only when no group is left over. With five groups
    // the three named are joined by commas and line up with " and 2 more groups have fewer".
    if (i > 0) m += i + 1 == named && groups.size() <= kNamed ? " and " : ", ";
    const auto& [name, distinct] = groups[i];
    m += name ? "group " + *name : std::string("the group");
    m += " has " + std::to_string(distinct);
  }
  if (groups.size() > kNamed) {
    const size_t more = groups.size() - kNamed;
    m += " and " + std::to_string(more) + (more == 1 ? " more group has fewer" : " more groups have fewer");
  }
  return m;
}

BatchResult with_fit_warnings(BatchResult out, std::string_view kernel, size_t off_model, std::string_view what,
                              std::string_view reason, const ShortGroups& short_groups) {
  // A failed result passes through untouched, so its error is not mixed with warnings.
  if (!out.ok()) return out;
  arrow::RecordBatch batch = std::move(out).value();
  if (off_model > 0) batch = with_warning(std::move(batch), rows_left_out(kernel, off_model, what, reason));
  if (auto m = short_groups.warning(kernel)) batch = with_warning(std::move(batch), std::move(*m));
  return batch;
}

// `names` and `columns` run in parallel: there must be a column for each name, all as long as the
// first, which sets the row count. `nullable` sets just the flag of the schema fields; a NaN is
// appended like any other value.
BatchResult float64_batch(const std::vector<std::string>& names, std::vector<std::vector<double>> columns,
                          bool nullable, std::string_view prefix, const std::optional<std::string>& warning) {
  auto schema = std::make_shared<arrow::Schema>();
  std::vector<arrow::ArrayRef> arrays;
  const int64_t rows = columns.empty() ? 0 : static_cast<int64_t>(columns[0].size());
  for (size_t i = 0; i < names.size(); ++i) {
    schema->fields.push_back(arrow::field(names[i], arrow::make_type(arrow::TypeId::Float64), nullable));
    arrow::PrimitiveBuilder<double> b(arrow::make_type(arrow::TypeId::Float64));
    b.reserve(static_cast<int64_t>(columns[i].size()));
    for (double v : columns[i]) b.append(v);
    arrays.push_back(b.finish());
  }
  // The warning has to be added before the schema is moved into make_batch on the next line.
  if (warning) schema->metadata.emplace_back(kWarningMetadataKey, *warning);
  auto batch = arrow::make_batch(std::move(schema), std::move(arrays), rows);
  if (!batch.ok()) return err(std::string(prefix) + ": " + batch.error());
  return std::move(batch).value();
}

}  // namespace tvx::transform
