// Missing-combination imputation: every (x, colour) pair absent from the rows gets one new row
// holding the y channel's impute value. Any precondition that fails leaves the batch as it is.
#include "render/impute.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

#include "arrow/categories.hpp"
#include "arrow/columns.hpp"
#include "arrow/compute.hpp"

namespace tvx::render {

namespace {

std::optional<double> impute_value(const spec::EncodingSlot& y) {
  if (!y || !y->impute) return std::nullopt;
  const auto* obj = std::get_if<spec::JsonObject>(&y->impute->v);
  if (!obj) return std::nullopt;
  auto it = obj->find("value");
  if (it == obj->end()) return std::nullopt;
  const spec::JsonValue& value = it->second;
  if (const auto* u = std::get_if<std::uint64_t>(&value.v)) return static_cast<double>(*u);
  if (const auto* i = std::get_if<std::int64_t>(&value.v)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&value.v)) return *d;
  return std::nullopt;
}

std::uint64_t bits_of(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, 8);
  return b;
}

}  // namespace

arrow::RecordBatch impute_missing_combinations(const arrow::RecordBatch& batch, const spec::Encoding& encoding) {
  const std::optional<double> fill = impute_value(encoding.y);
  if (!fill || !encoding.x || !encoding.color) return batch;
  auto xc = batch.column_by_name(encoding.x->field);
  auto cc = batch.column_by_name(encoding.color->field);
  // x of any integer or float type, read as the encodings read it; colours of any text layout.
  if (!xc || !cc || !arrow::is_numeric(xc->type.id) || !arrow::is_text(cc->type)) return batch;
  const std::optional<arrow::OptF64s> x_values = arrow::array_as_f64(*xc);
  if (!x_values) return batch;
  const arrow::CategoryCodes colour_codes = arrow::category_codes_of(*cc);
  auto colour_at = [&](std::int64_t i) -> std::optional<std::string_view> {
    const std::int32_t k = colour_codes.codes[static_cast<std::size_t>(i)];
    if (k == arrow::CategoryCodes::kNull) return std::nullopt;
    return colour_codes.labels[static_cast<std::size_t>(k)];
  };

  // Pairs by the x value's bit pattern; the grid's x values in ascending order (NaN last, -0
  // and +0 apart as their patterns are) and its colours in byte order.
  std::set<std::pair<std::uint64_t, std::string_view>> seen;
  std::vector<double> xs;
  std::set<std::string_view> colours;
  for (std::int64_t i = 0; i < batch.num_rows; ++i) {
    const std::optional<double>& xv = (*x_values)[static_cast<std::size_t>(i)];
    const std::optional<std::string_view> c = colour_at(i);
    if (!xv || !c) continue;
    const double x = *xv;
    seen.emplace(bits_of(x), *c);
    xs.push_back(x);
    colours.insert(*c);
  }
  std::sort(xs.begin(), xs.end(), [](double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return !std::isnan(a) && std::isnan(b);
    if (a != b) return a < b;
    return std::signbit(a) && !std::signbit(b);
  });
  xs.erase(std::unique(xs.begin(), xs.end(), [](double a, double b) { return bits_of(a) == bits_of(b); }), xs.end());
  std::vector<std::pair<double, std::string_view>> due;
  for (double x : xs)
    for (std::string_view c : colours)
      if (!seen.count({bits_of(x), c})) due.emplace_back(x, c);
  if (due.empty()) return batch;

  const std::string& x_name = encoding.x->field;
  const std::string& c_name = encoding.color->field;
  const std::string& y_name = encoding.y->field;
  auto yc = batch.column_by_name(y_name);
  if (!yc || !arrow::is_numeric(yc->type.id)) return batch;

  const auto f64 = arrow::make_type(arrow::TypeId::Float64);
  arrow::PrimitiveBuilder<double> new_x(f64), new_y(f64);
  arrow::StringBuilder new_c;
  for (const auto& [x, c] : due) {
    new_x.append(x);
    new_y.append(*fill);
    if (!new_c.append(c).ok()) return batch;
  }
  const arrow::ArrayRef x_tail = new_x.finish(), y_tail = new_y.finish(), c_tail = new_c.finish();
  // A column of another number type comes out as Float64 (its values as read), a colour
  // column of another text layout as Utf8 (its texts), so that the new rows join it.
  auto as_f64 = [&](const arrow::ArrayRef& col) -> arrow::ArrayRef {
    if (col->type.id == arrow::TypeId::Float64) return col;
    const std::optional<arrow::OptF64s> read = arrow::array_as_f64(*col);
    if (!read) return nullptr;
    arrow::PrimitiveBuilder<double> b(f64);
    b.reserve(col->length);
    for (const std::optional<double>& v : *read) {
      if (v) b.append(*v);
      else b.append_null();
    }
    return b.finish();
  };
  auto as_utf8 = [&](const arrow::ArrayRef& col) -> arrow::ArrayRef {
    if (col->type.id == arrow::TypeId::Utf8) return col;
    arrow::StringBuilder b;
    for (std::int64_t i = 0; i < col->length; ++i) {
      const std::optional<std::string_view> c = colour_at(i);
      if (!c) b.append_null();
      else if (!b.append(*c).ok()) return nullptr;
    }
    return b.finish();
  };
  // Other columns: their own rows, then one null per new row.
  std::vector<std::int64_t> idx(static_cast<std::size_t>(batch.num_rows));
  for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<std::int64_t>(i);
  arrow::PrimitiveBuilder<std::int64_t> ib(arrow::make_type(arrow::TypeId::Int64));
  for (std::int64_t i : idx) ib.append(i);
  for (std::size_t k = 0; k < due.size(); ++k) ib.append_null();
  const arrow::ArrayRef indices = ib.finish();

  auto schema = std::make_shared<arrow::Schema>(*batch.schema);
  std::vector<arrow::ArrayRef> cols;
  for (std::size_t i = 0; i < batch.columns.size(); ++i) {
    const arrow::ArrayRef& col = batch.columns[i];
    arrow::Field& f = schema->fields[i];
    Result<arrow::ArrayRef> made = err(std::string());
    auto joined = [&](arrow::ArrayRef head, const arrow::ArrayRef& tail) -> Result<arrow::ArrayRef> {
      if (!head) return err(std::string("impute: column not read"));
      f.type = tail->type;
      return arrow::concat({head, tail});
    };
    if (f.name == x_name && col == xc) made = joined(as_f64(col), x_tail);
    else if (f.name == c_name && col == cc) made = joined(as_utf8(col), c_tail);
    else if (f.name == y_name && col == yc) made = joined(as_f64(col), y_tail);
    else {
      made = arrow::take(col, *indices);
      f.nullable = true;  // the new rows hold nulls
    }
    if (!made.ok()) return batch;
    cols.push_back(std::move(made.value()));
  }
  auto out = arrow::make_batch(std::move(schema), std::move(cols),
                               batch.num_rows + static_cast<std::int64_t>(due.size()));
  if (!out.ok()) return batch;
  return std::move(out.value());
}

}  // namespace tvx::render
