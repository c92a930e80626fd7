// Position adjustments: stacking, dodging and jittering a layer's rows, and the reader of the
// pixel offsets they leave.
#include "render/position.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>

#include "arrow/categories.hpp"
#include "arrow/columns.hpp"
#include "arrow/compute.hpp"
#include "base/limits.hpp"
#include "base/rng.hpp"
#include "json/number_text.hpp"
#include "render/facet.hpp"
#include "render/row_hash.hpp"

namespace tvx::render {

using arrow::RecordBatch;
using arrow::TypeId;

namespace {

arrow::ArrayRef f64_column(const std::vector<double>& v) {
  arrow::PrimitiveBuilder<double> b(arrow::make_type(TypeId::Float64));
  b.reserve(static_cast<std::int64_t>(v.size()));
  for (double d : v) b.append(d);
  return b.finish();
}

// Texts of a Utf8 column as group indices in order of first appearance; null rows form one
// group of their own, placed where the first null appears.
struct Groups {
  std::vector<std::size_t> of_row;
  std::size_t count = 0;
};
// Rows grouped by key(i) in order of first appearance; null rows are one group of their own.
template <class Key, class KeyOf>
Groups groups_by(const arrow::ArrayData& col, KeyOf key_of) {
  Groups g;
  g.of_row.resize(static_cast<std::size_t>(col.length));
  std::unordered_map<Key, std::size_t> index;
  std::optional<std::size_t> null_group;
  for (std::int64_t i = 0; i < col.length; ++i) {
    std::size_t k;
    if (col.is_null(i)) {
      if (!null_group) null_group = g.count++;
      k = *null_group;
    } else {
      auto [it, fresh] = index.emplace(key_of(i), g.count);
      if (fresh) ++g.count;
      k = it->second;
    }
    g.of_row[static_cast<std::size_t>(i)] = k;
  }
  return g;
}

Groups text_groups(const arrow::ArrayData& col) {
  return groups_by<std::string_view>(col, [&](std::int64_t i) { return col.string_at(i); });
}

// Rows grouped by their category (as the colour legend reads the column: equal texts one
// group), in the categories' order (that of first appearance, or an ordered dictionary's);
// null rows one group of their own, placed where the first null appears.
Groups code_groups(const arrow::CategoryCodes& c) {
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> of_code(c.labels.size(), kNone);
  std::size_t null_group = kNone;
  Groups g;
  g.of_row.resize(c.size());
  std::vector<std::int32_t> seen;  // the categories in order of first appearance
  for (std::size_t i = 0; i < c.size(); ++i) {
    const std::int32_t k = c.codes[i];
    std::size_t& group = k == arrow::CategoryCodes::kNull ? null_group : of_code[static_cast<std::size_t>(k)];
    if (group == kNone) {
      group = g.count++;
      if (k != arrow::CategoryCodes::kNull) seen.push_back(k);
    }
    g.of_row[i] = group;
  }
  // The groups the categories took, given to them again in their own order (the same groups
  // unless an ordered dictionary's categories appear in another order).
  if (!std::is_sorted(seen.begin(), seen.end())) {
    std::vector<std::size_t> slots;
    for (std::int32_t k : seen) slots.push_back(of_code[static_cast<std::size_t>(k)]);
    std::vector<std::size_t> renumber(g.count);
    for (std::size_t k = 0; k < renumber.size(); ++k) renumber[k] = k;
    std::sort(seen.begin(), seen.end());
    for (std::size_t j = 0; j < seen.size(); ++j) renumber[of_code[static_cast<std::size_t>(seen[j])]] = slots[j];
    for (auto& group : g.of_row) group = renumber[group];
  }
  return g;
}

// Whether a stack takes its series from `col`: text of any layout or Boolean, or any column with
// a value text that the colour channel shows as categories (nominal or ordinal). A numeric or
// time colour field of another type is a continuous colour, not a series.
bool is_series_column(const arrow::ArrayData& col, std::string_view name, const spec::Encoding& e) {
  if (arrow::is_text(col.type) || col.type.id == TypeId::Boolean) return true;
  if (!arrow::has_value_text(col.type) || !e.color || e.color->field != name || !e.color->type) return false;
  return *e.color->type == spec::FieldType::Nominal || *e.color->type == spec::FieldType::Ordinal;
}

// The series of a stack, or the groups of a dodge, of the column `name`: equal texts one series,
// numbered in the colour legend's order when the colour shows that column (its sort or domain
// applied, rows without a value at its "null" entry), else in the column's category order, rows
// without a value last. The series numbered are those of `all` when given (the rows of every
// facet panel: a series takes the place it has in the chart in every panel), else of `col`.
Groups series_groups(const arrow::ArrayData& col, const arrow::ArrayRef& all, std::string_view name,
                     const spec::Encoding& e, const ResolvedColorScale* colour) {
  // (the chart's rows are read once a render, whichever panel asks)
  const arrow::CategoryCodes chart = all ? arrow::category_codes_of_column(all) : arrow::category_codes_of(col);
  const CategoricalColor* legend =
      colour && e.color && e.color->field == name ? std::get_if<CategoricalColor>(&colour->v) : nullptr;
  const std::size_t n = chart.labels.size();
  constexpr std::size_t kUnlisted = static_cast<std::size_t>(-1);
  auto legend_rank = [&](std::string_view text) {
    if (!legend) return kUnlisted;
    if (legend->index.built()) return legend->index.find(text).value_or(kUnlisted);
    const auto at = std::find(legend->domain.begin(), legend->domain.end(), text);
    return at == legend->domain.end() ? kUnlisted : static_cast<std::size_t>(at - legend->domain.begin());
  };
  // Category k of the chart's rows, n for the rows without a value: its series.
  const bool nulls =
      std::find(chart.codes.begin(), chart.codes.end(), arrow::CategoryCodes::kNull) != chart.codes.end();
  std::vector<std::pair<std::size_t, std::size_t>> keyed;  // (legend rank, category)
  for (std::size_t k = 0; k < n; ++k) keyed.emplace_back(legend_rank(chart.labels[k]), k);
  if (nulls) keyed.emplace_back(legend_rank(arrow::kNullCategory), n);
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::size_t> series_of(n + 1, 0);
  for (std::size_t s = 0; s < keyed.size(); ++s) series_of[keyed[s].second] = s;
  Groups g;
  g.count = keyed.size();
  g.of_row.resize(static_cast<std::size_t>(col.length));
  auto code_series = [&](std::int32_t k) {
    return series_of[k == arrow::CategoryCodes::kNull ? n : static_cast<std::size_t>(k)];
  };
  if (!all || all.get() == &col) {  // (the chart's rows themselves)
    for (std::size_t i = 0; i < g.of_row.size(); ++i) g.of_row[i] = code_series(chart.codes[i]);
    return g;
  }
  std::unordered_map<std::string_view, std::size_t> by_text;
  for (std::size_t k = 0; k < n; ++k) by_text.emplace(chart.labels[k], series_of[k]);
  const arrow::CategoryCodes own = arrow::category_codes_of(col);
  std::vector<std::size_t> own_series(own.labels.size() + 1, series_of[n]);
  for (std::size_t k = 0; k < own.labels.size(); ++k) {
    const auto it = by_text.find(own.labels[k]);
    own_series[k] = it != by_text.end() ? it->second : g.count++;  // (a text the chart's rows lack: after them)
  }
  if (!nulls && std::find(own.codes.begin(), own.codes.end(), arrow::CategoryCodes::kNull) != own.codes.end())
    own_series.back() = g.count++;
  for (std::size_t i = 0; i < g.of_row.size(); ++i) {
    const std::int32_t k = own.codes[i];
    g.of_row[i] = own_series[k == arrow::CategoryCodes::kNull ? own.labels.size() : static_cast<std::size_t>(k)];
  }
  return g;
}

// The stacking categories of a Float64 column (by bit pattern) or a text column of any layout
// (by text), nulls forming one category of their own.
std::optional<Groups> category_groups(const arrow::ArrayData& col) {
  if (col.type.id == TypeId::Utf8) return text_groups(col);
  if (arrow::is_text(col.type)) return code_groups(arrow::category_codes_of(col));
  if (col.type.id != TypeId::Float64) return std::nullopt;
  return groups_by<std::uint64_t>(col,
                                  [&](std::int64_t i) { return std::bit_cast<std::uint64_t>(col.value<double>(i)); });
}

// The stacking categories of other number and time columns, read as numbers (times in epoch
// milliseconds): equal numbers one category, nulls one category of their own.
Groups number_groups(const arrow::OptF64s& v) {
  Groups g;
  g.of_row.resize(v.size());
  std::unordered_map<std::uint64_t, std::size_t> index;
  std::optional<std::size_t> null_group;
  for (std::size_t i = 0; i < v.size(); ++i) {
    std::size_t k;
    if (!v[i]) {
      if (!null_group) null_group = g.count++;
      k = *null_group;
    } else {
      auto [it, fresh] = index.emplace(std::bit_cast<std::uint64_t>(*v[i]), g.count);
      if (fresh) ++g.count;
      k = it->second;
    }
    g.of_row[i] = k;
  }
  return g;
}

// The value column of a stack as doubles (nulls as NaN, no value as a NaN is): every integer and
// float type, read as the encodings read it; none for another type.
std::optional<std::vector<double>> stack_values(const arrow::ArrayData& col) {
  if (!arrow::is_numeric(col.type.id)) return std::nullopt;
  const auto n = static_cast<std::size_t>(col.length);
  std::vector<double> out(n, NAN);
  if (col.type.id == TypeId::Float64) {
    for (std::int64_t i = 0; i < col.length; ++i)
      if (col.is_valid(i)) out[static_cast<std::size_t>(i)] = col.value<double>(i);
    return out;
  }
  const std::optional<arrow::OptF64s> read = arrow::array_as_f64(col);
  if (!read) return std::nullopt;
  for (std::size_t i = 0; i < n; ++i)
    if ((*read)[i]) out[i] = *(*read)[i];
  return out;
}

// A batch with `replaced` columns put in place (index -> new column and its field) and
// `appended` fields after the last column. The schema keeps its metadata unless columns are
// appended.
Result<RecordBatch, std::string> rebuild(const RecordBatch& batch,
                                         const std::vector<std::pair<std::size_t, arrow::Field>>& fields,
                                         const std::vector<std::pair<std::size_t, arrow::ArrayRef>>& columns,
                                         std::vector<std::pair<arrow::Field, arrow::ArrayRef>> appended) {
  auto schema = std::make_shared<arrow::Schema>();
  schema->fields = batch.schema->fields;
  if (appended.empty()) schema->metadata = batch.schema->metadata;
  std::vector<arrow::ArrayRef> cols = batch.columns;
  for (const auto& [i, f] : fields) schema->fields[i] = f;
  for (const auto& [i, c] : columns) cols[i] = c;
  for (auto& [f, c] : appended) {
    schema->fields.push_back(std::move(f));
    cols.push_back(std::move(c));
  }
  return arrow::make_batch(std::move(schema), std::move(cols), batch.num_rows);
}

const spec::EncodingSlot& value_channel(const spec::Encoding& e, bool flip) { return flip ? e.x : e.y; }

// ---------------------------------------------------------------- dodge

// Dodging sets the rows of one category side by side along the category axis, whichever way
// the marks lie: x, unless y alone is a band axis (bars laid horizontally) or, with neither a
// band axis, the flip exchange put the chart's categories on y. The value axis is never moved.
bool dodges_along_y(const ResolvedScales& scales, bool flip) {
  if (scales.x.is_ordinal()) return false;
  return scales.y.is_ordinal() || flip;
}

Result<RecordBatch, RenderError> dodge(const RecordBatch& batch, const spec::position::Dodge& d,
                                       const ResolvedScales& scales, const spec::Encoding& e, bool flip,
                                       const RecordBatch* all_rows) {
  auto fail = [](std::string m) { return err(context_error("Dodge", std::move(m))); };
  std::optional<std::string> by = d.by;
  if (!by && e.color) by = e.color->field;
  if (!by) return batch;
  auto group_col = batch.column_by_name(*by);
  if (!group_col) return batch;
  // (a column of the Null type is one group, the nulls: nothing moves, as for texts all null)
  if (group_col->type.id == TypeId::Null) return batch;
  // The groups: a text column of any layout, or a column the colour shows as categories.
  if (!is_series_column(*group_col, *by, e))
    return fail("by-column '" + *by + "' must be text, Boolean or a nominal or ordinal colour field; got " +
                arrow::type_text(group_col->type));
  const bool along_y = dodges_along_y(scales, flip);
  const std::string axis = along_y ? "y" : "x";
  const spec::EncodingSlot& cat_ch = along_y ? e.y : e.x;
  const ResolvedScale& cat_scale = along_y ? scales.y : scales.x;
  if (!cat_ch) return fail(axis + " encoding required");
  auto ci = batch.schema->find(cat_ch->field);
  if (!ci) return fail(axis + " column '" + cat_ch->field + "' not found");
  const arrow::ArrayData& x = *batch.columns[*ci];
  // Across facet panels each group keeps the slot it has in the chart's rows, so that every
  // panel places (and sizes) its marks alike.
  arrow::ArrayRef all_groups = all_rows ? all_rows->column_by_name(*by) : nullptr;
  if (all_groups && !arrow::has_value_text(all_groups->type)) all_groups = nullptr;

  // A category axis of numbers or times: the rows of one position are set side by side around
  // it, within the smallest-but-typical gap between positions. Other number and time types are
  // read as the marks read them (times in epoch milliseconds) and written back as Float64.
  // (on a category axis, numbers of every type are categories: their rows take slots of a band)
  std::optional<arrow::OptF64s> at;
  if (x.type.id == TypeId::Float64 && !cat_scale.is_ordinal()) {
    at = arrow::collect_f64_options(x);
  } else if ((arrow::is_numeric(x.type.id) || arrow::is_temporal(x.type.id)) && !cat_scale.is_ordinal()) {
    if (auto v = arrow::column_as_f64(batch, cat_ch->field); v.ok()) at = std::move(v.value());
  }
  if (at) {
    // The positions whose gaps set the room: the chart's (all panels') when given.
    std::optional<arrow::OptF64s> all_at;
    if (all_rows)
      if (auto v = arrow::column_as_f64(*all_rows, cat_ch->field); v.ok()) all_at = std::move(v.value());
    std::vector<double> distinct;
    for (const auto& v : all_at ? *all_at : *at)
      if (v && !std::isnan(*v)) distinct.push_back(*v);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    if (distinct.empty()) return batch;
    double w = 0;
    if (distinct.size() == 1) {
      // One position alone has no gap: its rows share a quarter of the axis' domain, the room
      // a bar of a computed width at a lone position is drawn in.
      auto d = cat_scale.domain();
      if (!d || cat_scale.is_ordinal()) return batch;
      w = 0.25 * std::fabs(d->second - d->first);
      if (!(w > 0) || !std::isfinite(w)) return batch;
    } else {
      std::vector<double> gaps;
      for (std::size_t i = 1; i < distinct.size(); ++i) gaps.push_back(distinct[i] - distinct[i - 1]);
      std::sort(gaps.begin(), gaps.end());
      w = gaps[gaps.size() / 2];
    }
    const Groups g = series_groups(*group_col, all_groups, *by, e, scales.color ? &*scales.color : nullptr);
    if (g.count < 2) return batch;
    // A row without a position keeps none.
    arrow::PrimitiveBuilder<double> b(arrow::make_type(TypeId::Float64));
    b.reserve(x.length);
    for (std::int64_t i = 0; i < x.length; ++i) {
      const auto& v = (*at)[static_cast<std::size_t>(i)];
      if (!v) {
        b.append_null();
        continue;
      }
      b.append(dodge_offset(g.of_row[static_cast<std::size_t>(i)], g.count, w, d.padding) + *v);
    }
    std::vector<std::pair<std::size_t, arrow::Field>> fields;
    if (x.type.id != TypeId::Float64) {
      const arrow::Field& old = batch.schema->fields[*ci];
      fields.emplace_back(*ci, arrow::field(old.name, arrow::make_type(TypeId::Float64), old.nullable));
    }
    auto r = rebuild(batch, fields, {{*ci, b.finish()}}, {});
    if (!r.ok()) return fail(r.error());
    return std::move(r.value());
  }
  if (!cat_scale.is_ordinal()) return batch;
  // (within a band request's band, else across the category's step)
  const double w = cat_scale.band_width().value_or(cat_scale.band_step());
  const Groups g = series_groups(*group_col, all_groups, *by, e, scales.color ? &*scales.color : nullptr);
  if (g.count < 2) return batch;
  std::vector<double> xo(static_cast<std::size_t>(batch.num_rows), 0.0), yo(xo.size(), 0.0);
  std::vector<double>& moved = along_y ? yo : xo;
  for (std::size_t i = 0; i < moved.size(); ++i) moved[i] = dodge_offset(g.of_row[i], g.count, w, d.padding);
  const auto f64 = arrow::make_type(TypeId::Float64);
  auto r = rebuild(batch, {}, {},
                   {{arrow::field(std::string(POS_X_OFFSET_COLUMN), f64, false), f64_column(xo)},
                    {arrow::field(std::string(POS_Y_OFFSET_COLUMN), f64, false), f64_column(yo)}});
  if (!r.ok()) return fail("ordinal: " + r.error());
  return std::move(r.value());
}

// ---------------------------------------------------------------- jitter

// The jitter's axis names a channel of the chart as written: under a flip, whose exchange put
// the chart's x on y, the rows move along the exchanged channel, each by the displacement it
// has unflipped, so that the values are never moved where the categories are meant.
Result<RecordBatch, RenderError> jitter(const RecordBatch& batch, const spec::position::Jitter& written,
                                        const ResolvedScales& scales, const spec::Encoding& e, bool flip) {
  using spec::JitterAxis;
  spec::position::Jitter j = written;
  if (flip && j.axis != JitterAxis::Both) j.axis = j.axis == JitterAxis::X ? JitterAxis::Y : JitterAxis::X;
  const auto n = static_cast<std::size_t>(batch.num_rows);
  // A position column as numbers: Float64 as stored, other numeric and time columns
  // converted (so that an integer column is jittered, not lost); none for other types.
  struct Column {
    std::optional<std::size_t> index;
    std::optional<arrow::OptF64s> values;
  };
  auto column = [&](const spec::EncodingSlot& ch) {
    Column c;
    if (!ch) return c;
    c.index = batch.schema->find(ch->field);
    if (!c.index) return c;
    if (auto v = arrow::column_as_f64(batch, ch->field); v.ok()) c.values = std::move(v.value());
    return c;
  };
  const Column xc = column(e.x), yc = column(e.y);
  const bool x_ord = scales.x.is_ordinal(), y_ord = scales.y.is_ordinal();
  const bool rewrite_x = xc.values && !x_ord && j.axis != JitterAxis::Y;
  const bool rewrite_y = yc.values && !y_ord && j.axis != JitterAxis::X;
  const bool offset_x = x_ord && j.axis != JitterAxis::Y;
  const bool offset_y = y_ord && j.axis != JitterAxis::X;
  const bool helpers = offset_x || offset_y;
  if (!rewrite_x && !rewrite_y && !helpers) return batch;
  const double x_step = scales.x.band_step(), y_step = scales.y.band_step();

  std::vector<double> new_x(rewrite_x ? n : 0), new_y(rewrite_y ? n : 0);
  std::vector<double> xo(helpers ? n : 0, 0.0), yo(helpers ? n : 0, 0.0);
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    auto at = [&](const Column& c) {
      const auto& v = c.values ? (*c.values)[i] : std::optional<double>();
      return v ? *v : NAN;
    };
    const double xv = at(xc), yv = at(yc);
    // The row index joins the key either way, so that equal rows spread apart.
    std::uint64_t key = static_cast<std::uint64_t>(i);
    if (j.seed) {
      key += *j.seed;
    } else {
      text.clear();
      append_display_f64(text, flip ? yv : xv);
      text += '|';
      append_display_f64(text, flip ? xv : yv);
      key += row_hash(text);
    }
    auto [dx, dy] = jitter_displacement(key, j.width);
    if (flip) std::swap(dx, dy);
    if (rewrite_x) new_x[i] = dx + xv;
    if (rewrite_y) new_y[i] = dy + yv;
    if (helpers) {
      xo[i] = offset_x ? x_step * dx : 0.0;
      yo[i] = offset_y ? y_step * dy : 0.0;
    }
  }
  const auto f64 = arrow::make_type(TypeId::Float64);
  std::vector<std::pair<std::size_t, arrow::Field>> fields;
  std::vector<std::pair<std::size_t, arrow::ArrayRef>> columns;
  auto replace = [&](const Column& c, const std::vector<double>& v) {
    const arrow::Field& old = batch.schema->fields[*c.index];
    if (old.type.id != TypeId::Float64) fields.emplace_back(*c.index, arrow::field(old.name, f64, old.nullable));
    columns.emplace_back(*c.index, f64_column(v));
  };
  if (rewrite_x) replace(xc, new_x);
  if (rewrite_y) replace(yc, new_y);
  std::vector<std::pair<arrow::Field, arrow::ArrayRef>> appended;
  if (helpers) {
    appended.emplace_back(arrow::field(std::string(POS_X_OFFSET_COLUMN), f64, false), f64_column(xo));
    appended.emplace_back(arrow::field(std::string(POS_Y_OFFSET_COLUMN), f64, false), f64_column(yo));
  }
  auto r = rebuild(batch, fields, columns, std::move(appended));
  if (!r.ok()) return err(context_error("Jitter", helpers ? "ordinal: " + r.error() : r.error()));
  return std::move(r.value());
}

}  // namespace

// ---------------------------------------------------------------- stack

namespace {

// The rows of a stack of areas with each category that a series lacks imputed: a new row of that
// series (its other columns as the series' first row holds them), the category's value (as its
// first row holds it) and no value (stacked as 0), placed after the series' row of the nearest
// category before it along the axis (numbers and times in ascending order, other categories in
// their order), else before its first row; beside it, which rows are new. None when nothing is
// missing.
struct FilledStack {
  RecordBatch batch;
  std::vector<bool> imputed;
};
std::optional<FilledStack> fill_stack_gaps(const RecordBatch& batch, const Groups& cats, const Groups& ser,
                                           const std::string& cat_field, const std::string& val_field) {
  const std::size_t n = cats.of_row.size();
  if (cats.count != 0 && ser.count > (n + limits::kStackGapPairs) / cats.count) return std::nullopt;
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // Each category's first row and rank along the axis; each series' first row.
  std::vector<std::size_t> cat_row(cats.count, kNone), ser_row(ser.count, kNone);
  for (std::size_t i = 0; i < n; ++i) {
    if (cat_row[cats.of_row[i]] == kNone) cat_row[cats.of_row[i]] = i;
    if (ser_row[ser.of_row[i]] == kNone) ser_row[ser.of_row[i]] = i;
  }
  std::vector<double> rank(cats.count);
  for (std::size_t c = 0; c < cats.count; ++c) rank[c] = static_cast<double>(c);
  if (auto v = arrow::column_as_f64(batch, cat_field); v.ok()) {
    for (std::size_t c = 0; c < cats.count; ++c) {
      const std::optional<double>& x = v.value()[cat_row[c]];
      rank[c] = x && !std::isnan(*x) ? *x : INFINITY;  // (a category of no number last)
    }
  }
  auto before = [&](std::size_t a, std::size_t b) { return rank[a] < rank[b] || (rank[a] == rank[b] && a < b); };
  std::vector<std::vector<bool>> has(ser.count, std::vector<bool>(cats.count, false));
  std::vector<std::vector<std::size_t>> rows_of(ser.count);
  for (std::size_t i = 0; i < n; ++i) {
    has[ser.of_row[i]][cats.of_row[i]] = true;
    rows_of[ser.of_row[i]].push_back(i);
  }
  // New rows by the row they follow (or, `first`, precede): (category, series).
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> after(n), ahead(n);
  bool any = false;
  for (std::size_t s = 0; s < ser.count; ++s) {
    if (rows_of[s].empty()) continue;
    for (std::size_t c = 0; c < cats.count; ++c) {
      if (has[s][c]) continue;
      any = true;
      std::size_t prev = kNone, first = rows_of[s].front();
      for (std::size_t i : rows_of[s]) {
        if (before(cats.of_row[i], c) && (prev == kNone || before(cats.of_row[prev], cats.of_row[i]))) prev = i;
        if (before(cats.of_row[i], cats.of_row[first])) first = i;
      }
      (prev != kNone ? after[prev] : ahead[first]).emplace_back(c, s);
    }
  }
  if (!any) return std::nullopt;
  // Rows in their new order: the source of each (its series' first row for a new one), and of
  // its category and value (a new row's category's first row, and no value).
  std::vector<std::int64_t> source, cat_source;
  std::vector<bool> fresh;
  auto put_new = [&](std::vector<std::pair<std::size_t, std::size_t>>& list) {
    std::sort(list.begin(), list.end(), [&](const auto& a, const auto& b) { return before(a.first, b.first); });
    for (const auto& [c, s] : list) {
      source.push_back(static_cast<std::int64_t>(ser_row[s]));
      cat_source.push_back(static_cast<std::int64_t>(cat_row[c]));
      fresh.push_back(true);
    }
  };
  for (std::size_t i = 0; i < n; ++i) {
    put_new(ahead[i]);
    source.push_back(static_cast<std::int64_t>(i));
    cat_source.push_back(static_cast<std::int64_t>(i));
    fresh.push_back(false);
    put_new(after[i]);
  }
  arrow::PrimitiveBuilder<std::int64_t> rows(arrow::make_type(TypeId::Int64)), cat_rows(arrow::make_type(TypeId::Int64)),
      val_rows(arrow::make_type(TypeId::Int64));
  for (std::size_t k = 0; k < source.size(); ++k) {
    rows.append(source[k]);
    cat_rows.append(cat_source[k]);
    if (fresh[k]) val_rows.append_null();
    else val_rows.append(source[k]);
  }
  const arrow::ArrayRef take_rows = rows.finish(), take_cat = cat_rows.finish(), take_val = val_rows.finish();
  auto schema = std::make_shared<arrow::Schema>(*batch.schema);
  std::vector<arrow::ArrayRef> cols;
  for (std::size_t j = 0; j < batch.columns.size(); ++j) {
    const std::string& name = schema->fields[j].name;
    const arrow::ArrayRef& by = name == cat_field ? take_cat : name == val_field ? take_val : take_rows;
    auto taken = arrow::take(batch.columns[j], *by);
    if (!taken.ok()) return std::nullopt;
    if (name == val_field) schema->fields[j].nullable = true;
    cols.push_back(std::move(taken.value()));
  }
  auto out = arrow::make_batch(std::move(schema), std::move(cols), static_cast<std::int64_t>(source.size()));
  if (!out.ok()) return std::nullopt;
  return FilledStack{std::move(out.value()), std::move(fresh)};
}

}  // namespace

namespace {

// stack_positions, the rows `imputed` marks stacked as 0 (the gaps a stack of areas filled).
Result<RecordBatch, RenderError> stack_rows(const RecordBatch& input, const std::optional<std::string>& by,
                                            spec::StackOffset offset, spec::StackAnchor anchor, const spec::Encoding& e,
                                            bool flip, const ResolvedColorScale* colour, const RecordBatch* all_rows,
                                            bool areas, const std::vector<bool>* imputed) {
  RecordBatch batch = input;
  auto fail = [](std::string m) { return err(context_error("Stack", std::move(m))); };
  std::optional<std::string> series_name = by;
  if (!series_name && e.color) series_name = e.color->field;
  if (!series_name) return batch;
  auto series = batch.column_by_name(*series_name);
  // (a stack piles the series of its field whatever its type: numbers and times too)
  if (!series || !arrow::has_value_text(series->type)) return batch;
  const bool on_x = stack_value_on_x(batch, e, flip);
  const spec::EncodingSlot& cat_ch = on_x ? e.y : e.x;
  const spec::EncodingSlot& val_ch = on_x ? e.x : e.y;
  if (!cat_ch) return fail("category (x) encoding required");
  if (!val_ch) return fail("value (y) encoding required");
  auto cat = batch.column_by_name(cat_ch->field);
  if (!cat) return fail("category col '" + cat_ch->field + "' not found");
  auto vi = batch.schema->find(val_ch->field);
  if (!vi) return fail("value col '" + val_ch->field + "' not found");
  const arrow::ArrayData& val = *batch.columns[*vi];
  std::optional<std::vector<double>> values = stack_values(val);
  if (!values) return fail("y must be an integer or floating-point column; got " + arrow::type_text(val.type));
  if (imputed)
    for (std::size_t i = 0; i < values->size() && i < imputed->size(); ++i)
      if ((*imputed)[i]) (*values)[i] = 0;
  // A normalised stack piles shares of its category's total: a negative or missing value has
  // none, and is stacked as no value.
  std::vector<bool> no_share;
  if (offset == spec::StackOffset::Normalize) {
    no_share.assign(values->size(), false);
    for (std::size_t i = 0; i < values->size(); ++i)
      if (!(std::isfinite((*values)[i]) && (*values)[i] >= 0)) no_share[i] = true, (*values)[i] = NAN;
  }
  std::optional<Groups> cats = category_groups(*cat);
  if (!cats && (arrow::is_numeric(cat->type.id) || arrow::is_temporal(cat->type.id)))
    if (auto v = arrow::column_as_f64(batch, cat_ch->field); v.ok()) cats = number_groups(v.value());
  if (!cats) return fail("x column must hold numbers, times or text; got " + arrow::type_text(cat->type));
  arrow::ArrayRef all_series = all_rows ? all_rows->column_by_name(*series_name) : nullptr;
  if (all_series && !arrow::has_value_text(all_series->type)) all_series = nullptr;
  Groups ser = series_groups(*series, all_series, *series_name, e, colour);
  if (areas)
    if (auto filled = fill_stack_gaps(batch, *cats, ser, cat_ch->field, val_ch->field)) {
      // (the stack of the rows with the gaps filled)
      return stack_rows(filled->batch, by, offset, anchor, e, flip, colour, all_rows, false, &filled->imputed);
    }

  struct Entry {
    std::size_t series, row;
    double value;
  };
  std::vector<std::vector<Entry>> by_category(cats->count);
  for (std::size_t i = 0; i < values->size(); ++i)
    by_category[cats->of_row[i]].push_back(Entry{ser.of_row[i], i, (*values)[i]});

  // Under zero, positive values stack up from 0 and negative ones down from 0, each sign with
  // its own running sum, so no segment is drawn over another. Normalize and center lay the
  // segments end to end by their magnitudes: each segment is as long as its share of the
  // stack (normalize: of the sum of magnitudes), the stack spanning 0 to 1, or centred on 0.
  const std::size_t n = values->size();
  std::vector<double> base(n, 0.0), top(n, 0.0), other(n, 0.0);
  for (auto& entries : by_category) {
    // A NaN value draws nothing and moves no other segment.
    double total = 0;
    for (const Entry& en : entries)
      if (!std::isnan(en.value)) total += std::fabs(en.value);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.series < b.series; });
    double up = 0, down = 0;
    for (const Entry& en : entries) {
      if (std::isnan(en.value)) {
        base[en.row] = up;
        top[en.row] = NAN;
        continue;
      }
      const bool below = offset == spec::StackOffset::Zero && en.value < 0;
      double& sum = below ? down : up;
      other[en.row] = below ? up : down;
      double c = en.value;
      if (offset == spec::StackOffset::Normalize) c = total == 0 ? 0.0 : std::fabs(en.value) / total;
      else if (offset == spec::StackOffset::Center) c = std::fabs(en.value);
      base[en.row] = sum;
      sum += c;
      top[en.row] = sum;
    }
    if (offset == spec::StackOffset::Center) {
      const double half = up * 0.5;
      for (const Entry& en : entries) {
        top[en.row] -= half;
        base[en.row] -= half;
      }
    }
  }
  std::vector<double> written = top;
  if (anchor == spec::StackAnchor::Mid)
    for (std::size_t i = 0; i < n; ++i) written[i] = (top[i] + base[i]) * 0.5;
  const auto f64 = arrow::make_type(TypeId::Float64);
  std::vector<std::pair<arrow::Field, arrow::ArrayRef>> appended;
  appended.emplace_back(arrow::field(std::string(STACK_BASE_COLUMN), f64, true), f64_column(base));
  // (an area draws a series of both signs as two parts, each on its own side of zero)
  if (offset == spec::StackOffset::Zero) {
    std::vector<std::uint8_t> signs(ser.count, 0);  // bit 1: a value below zero, bit 2: one at or above
    for (std::size_t i = 0; i < n; ++i)
      if (!std::isnan((*values)[i])) signs[ser.of_row[i]] |= (*values)[i] < 0 ? 1 : 2;
    if (std::find(signs.begin(), signs.end(), 3) != signs.end())
      appended.emplace_back(arrow::field(std::string(STACK_OTHER_BASE_COLUMN), f64, true), f64_column(other));
  }
  if (std::find(no_share.begin(), no_share.end(), true) != no_share.end()) {
    std::vector<double> marked(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) marked[i] = no_share[i] ? 1.0 : 0.0;
    appended.emplace_back(arrow::field(std::string(STACK_NO_SHARE_COLUMN), f64, false), f64_column(marked));
  }
  auto r = rebuild(batch, {{*vi, arrow::field(val_ch->field, f64, true)}}, {{*vi, f64_column(written)}},
                   std::move(appended));
  if (!r.ok()) return fail(r.error());
  return std::move(r.value());
}

}  // namespace

Result<RecordBatch, RenderError> stack_positions(const RecordBatch& input, const std::optional<std::string>& by,
                                                 spec::StackOffset offset, spec::StackAnchor anchor,
                                                 const spec::Encoding& e, bool flip, const ResolvedColorScale* colour,
                                                 const RecordBatch* all_rows, bool areas) {
  return stack_rows(input, by, offset, anchor, e, flip, colour, all_rows, areas, nullptr);
}

bool stack_value_on_x(const RecordBatch& batch, const spec::Encoding& e, bool flip) {
  auto numeric = [&](const spec::EncodingSlot& ch) {
    if (!ch) return false;
    auto col = batch.column_by_name(ch->field);
    return col && arrow::is_numeric(col->type.id);
  };
  const bool x = numeric(e.x), y = numeric(e.y);
  return x == y ? flip : x;
}

std::optional<spec::position::Stack> effective_stack(const std::optional<spec::PositionAdjust>& position,
                                                     const spec::Encoding& encoding, bool flip,
                                                     const RecordBatch& batch) {
  if (position) {
    if (const auto* s = std::get_if<spec::position::Stack>(&*position)) return *s;
    return std::nullopt;
  }
  // The stack text of the channel the values stack along (x when the bars lie along x), else
  // that of y (x under a flip).
  const spec::EncodingSlot* ch = stack_value_on_x(batch, encoding, flip) ? &encoding.x : &encoding.y;
  if (!*ch || !(*ch)->stack) ch = &value_channel(encoding, flip);
  if (!*ch || !(*ch)->stack) return std::nullopt;
  const std::string& t = *(*ch)->stack;
  spec::position::Stack s;
  if (t == "zero") s.offset = spec::StackOffset::Zero;
  else if (t == "normalize") s.offset = spec::StackOffset::Normalize;
  else if (t == "center") s.offset = spec::StackOffset::Center;
  else return std::nullopt;
  return s;
}

namespace {

// Rows of a faceted batch by panel (facet value, row facet value), as the panels are cut; none
// when the batch lacks the facet columns or they cannot be read as categories.
std::optional<std::vector<std::vector<std::int64_t>>> panel_rows(const RecordBatch& batch,
                                                                 const spec::FacetSpec& facet) {
  auto f = facet_codes(batch, facet.field);
  if (!f.ok()) return std::nullopt;
  std::optional<arrow::CategoryCodes> r;
  if (facet.row) {
    auto read = facet_codes(batch, *facet.row);
    if (!read.ok()) return std::nullopt;
    r = std::move(read.value());
  }
  const std::uint64_t n_rows = r ? r->labels.size() : 1;
  std::map<std::uint64_t, std::vector<std::int64_t>> cells;
  for (std::size_t i = 0; i < f.value().size(); ++i) {
    const auto fc = static_cast<std::uint64_t>(f.value().codes[i]);
    const auto rc = r ? static_cast<std::uint64_t>(r->codes[i]) : 0;
    cells[fc * n_rows + rc].push_back(static_cast<std::int64_t>(i));
  }
  std::vector<std::vector<std::int64_t>> out;
  out.reserve(cells.size());
  for (auto& [cell, rows] : cells) out.push_back(std::move(rows));
  return out;
}

// Stacking per facet panel: a category of one panel never stacks on another panel's rows.
Result<RecordBatch, RenderError> stack_per_panel(const spec::ChartSpec& chart, const RecordBatch& batch,
                                                 const spec::position::Stack& s, const spec::Encoding& e, bool flip) {
  std::optional<std::vector<std::vector<std::int64_t>>> panels;
  if (chart.facet) panels = panel_rows(batch, *chart.facet);
  if (!panels || panels->size() < 2) return stack_positions(batch, s.by, s.offset, s.anchor, e, flip);
  std::vector<RecordBatch> parts;
  for (const auto& rows : *panels) {
    auto part = arrow::take_batch_rows(batch, rows);
    if (!part.ok()) return err(context_error("Stack", part.error()));
    TVX_TRY_ASSIGN(RecordBatch stacked, stack_positions(part.value(), s.by, s.offset, s.anchor, e, flip));
    parts.push_back(std::move(stacked));
  }
  // The panels join under one schema: a panel without a series of both signs takes its bases as
  // the other side's (its areas never read them), one without a part that is no share none.
  const auto with_other = [](const RecordBatch& b) { return b.column_by_name(STACK_OTHER_BASE_COLUMN) != nullptr; };
  if (std::any_of(parts.begin(), parts.end(), with_other))
    for (RecordBatch& part : parts)
      if (!with_other(part)) {
        auto base = part.column_by_name(STACK_BASE_COLUMN);
        if (!base) continue;
        auto r = rebuild(part, {}, {},
                         {{arrow::field(std::string(STACK_OTHER_BASE_COLUMN), arrow::make_type(TypeId::Float64), true),
                           base}});
        if (!r.ok()) return err(context_error("Stack", r.error()));
        part = std::move(r.value());
      }
  const auto with_no_share = [](const RecordBatch& b) { return b.column_by_name(STACK_NO_SHARE_COLUMN) != nullptr; };
  if (std::any_of(parts.begin(), parts.end(), with_no_share))
    for (RecordBatch& part : parts)
      if (!with_no_share(part) && part.column_by_name(STACK_BASE_COLUMN)) {
        auto r = rebuild(part, {}, {},
                         {{arrow::field(std::string(STACK_NO_SHARE_COLUMN), arrow::make_type(TypeId::Float64), false),
                           f64_column(std::vector<double>(static_cast<std::size_t>(part.num_rows), 0.0))}});
        if (!r.ok()) return err(context_error("Stack", r.error()));
        part = std::move(r.value());
      }
  auto joined = arrow::concat_batches(parts);
  if (!joined.ok()) return err(context_error("Stack", joined.error()));
  return std::move(joined.value());
}

}  // namespace

Result<RecordBatch, RenderError> stack_for_scale_domain(const spec::ChartSpec& chart, std::string_view field,
                                                        const RecordBatch& batch) {
  const bool flip = chart.coord && std::holds_alternative<spec::coord::Flip>(*chart.coord);
  auto stacks_field = [&](const spec::Encoding& e) {
    const spec::EncodingSlot& ch = stack_value_on_x(batch, e, flip) ? e.x : e.y;
    return ch && ch->field == field;
  };
  if (chart.layers && !chart.layers->empty()) {
    for (const spec::Layer& l : *chart.layers) {
      if (l.data_source || !stacks_field(l.encoding)) continue;
      auto s = effective_stack(l.position ? l.position : chart.position, l.encoding, flip, batch);
      if (s) return stack_per_panel(chart, batch, *s, l.encoding, flip);
    }
    return batch;
  }
  if (!stacks_field(chart.encoding)) return batch;
  auto s = effective_stack(chart.position, chart.encoding, flip, batch);
  if (!s) return batch;
  return stack_per_panel(chart, batch, *s, chart.encoding, flip);
}

// ---------------------------------------------------------------- dispatch

double dodge_offset(std::size_t g, std::size_t n, double w, double padding) {
  const double pw = padding * w;
  const double start = pw + (-0.5 * w);
  const double slot = (w - (pw + pw)) / static_cast<double>(n);
  return start + slot * (static_cast<double>(g) + 0.5);
}

std::size_t dodge_group_count(const RecordBatch& rows, const spec::position::Dodge& d, const spec::Encoding& e) {
  const std::optional<std::string> by = d.by ? d.by : e.color ? std::optional(e.color->field) : std::nullopt;
  const arrow::ArrayRef col = by ? rows.column_by_name(*by) : nullptr;
  if (!col || !arrow::has_value_text(col->type)) return 0;
  const arrow::CategoryCodes codes = arrow::category_codes_of_column(col);
  return codes.labels.size() + (col->null_count > 0 ? 1 : 0);
}

std::pair<double, double> jitter_displacement(std::uint64_t key, double w) {
  ChaCha8 rng(key);
  const std::uint64_t u1 = rng.next_u64();
  const std::uint64_t u2 = rng.next_u64();
  constexpr double two_m64 = 0x1p-64;
  return {w * (static_cast<double>(u1) * two_m64 + (-0.5)), w * (static_cast<double>(u2) * two_m64 + (-0.5))};
}

Result<RecordBatch, RenderError> apply_position_adjust(const RecordBatch& batch,
                                                       const std::optional<spec::PositionAdjust>& position,
                                                       const ResolvedScales& scales, const spec::Encoding& encoding,
                                                       bool flip, const RecordBatch* all_rows, bool areas) {
  const ResolvedColorScale* colour = scales.color ? &*scales.color : nullptr;
  if (!position) {
    auto s = effective_stack(position, encoding, flip, batch);
    if (!s) return batch;
    return stack_positions(batch, std::nullopt, s->offset, spec::StackAnchor::Top, encoding, flip, colour, all_rows,
                           areas);
  }
  return std::visit(
      [&](const auto& p) -> Result<RecordBatch, RenderError> {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, spec::position::Identity>) {
          return batch;
        } else if constexpr (std::is_same_v<T, spec::position::Stack>) {
          return stack_positions(batch, p.by, p.offset, p.anchor, encoding, flip, colour, all_rows, areas);
        } else if constexpr (std::is_same_v<T, spec::position::Dodge>) {
          return dodge(batch, p, scales, encoding, flip, all_rows);
        } else {
          return jitter(batch, p, scales, encoding, flip);
        }
      },
      *position);
}

Result<RecordBatch, RenderError> violin_offsets_in_bands(const RecordBatch& batch, const ResolvedScales& scales) {
  const bool across_y = !scales.x.is_ordinal() && scales.y.is_ordinal();
  if (!scales.x.is_ordinal() && !across_y) return batch;
  const auto vi = batch.schema->find(VIOLIN_X_COLUMN);
  const auto oi = batch.schema->find(POS_X_OFFSET_COLUMN);
  if (!vi || !oi) return batch;
  const arrow::ArrayData& v = *batch.columns[*vi];
  if (v.type.id != TypeId::Float64 || batch.columns[*oi]->type.id != TypeId::Float64) return batch;
  const double band = (across_y ? scales.y : scales.x).band_step();
  std::vector<double> across(static_cast<std::size_t>(v.length), 0.0);
  for (std::int64_t i = 0; i < v.length; ++i)
    if (!v.is_null(i)) across[static_cast<std::size_t>(i)] = v.value<double>(i) * band;
  Result<RecordBatch, std::string> r = err(std::string());
  if (!across_y) {
    r = rebuild(batch, {}, {{*oi, f64_column(across)}}, {});
  } else {
    // The outline's width lies along y: the x offsets are none, the y offsets the width.
    std::vector<std::pair<std::size_t, arrow::ArrayRef>> columns{
        {*oi, f64_column(std::vector<double>(across.size(), 0.0))}};
    std::vector<std::pair<arrow::Field, arrow::ArrayRef>> appended;
    if (const auto yi = batch.schema->find(POS_Y_OFFSET_COLUMN);
        yi && batch.columns[*yi]->type.id == TypeId::Float64)
      columns.emplace_back(*yi, f64_column(across));
    else if (!yi)
      appended.emplace_back(arrow::field(std::string(POS_Y_OFFSET_COLUMN), arrow::make_type(TypeId::Float64), false),
                            f64_column(across));
    else
      return batch;
    r = rebuild(batch, {}, columns, std::move(appended));
  }
  if (!r.ok()) return err(context_error("Violin", r.error()));
  return std::move(r.value());
}

Result<SwarmFit, RenderError> swarm_within_bands(const RecordBatch& batch, const RecordBatch* all_rows,
                                                 const ResolvedScales& scales, double radius) {
  SwarmFit out{batch, 1};
  const bool along_x = scales.x.is_ordinal() && !scales.y.is_ordinal();
  const bool along_y = scales.y.is_ordinal() && !scales.x.is_ordinal();
  if (!(along_x || along_y) || !batch.column_by_name("swarm_x") || !batch.column_by_name("swarm_y")) return out;
  const std::string_view to = along_x ? POS_X_OFFSET_COLUMN : POS_Y_OFFSET_COLUMN;
  const std::string_view other = along_x ? POS_Y_OFFSET_COLUMN : POS_X_OFFSET_COLUMN;
  // The displacements: the band axis's offsets, else the other axis's when only those exist.
  auto source = [&](const RecordBatch& b) -> std::optional<std::size_t> {
    auto f64 = [&](std::string_view name) -> std::optional<std::size_t> {
      const auto i = b.schema->find(name);
      if (i && b.columns[*i]->type.id == TypeId::Float64) return i;
      return std::nullopt;
    };
    if (auto i = f64(to)) return i;
    if (!b.schema->find(to)) return f64(other);
    return std::nullopt;
  };
  const auto si = source(batch);
  if (!si) return out;
  // The factor, over the layer's rows in every panel.
  const RecordBatch& all = all_rows && all_rows->column_by_name("swarm_x") ? *all_rows : batch;
  const auto ai = source(all);
  double widest = 0;
  if (ai)
    for (std::int64_t i = 0; i < all.columns[*ai]->length; ++i)
      if (!all.columns[*ai]->is_null(i))
        if (const double o = std::fabs(all.columns[*ai]->value<double>(i)); std::isfinite(o)) widest = std::max(widest, o);
  const ResolvedScale& band_scale = along_x ? scales.x : scales.y;
  const double half = band_scale.band_width().value_or(band_scale.band_step()) / 2;
  if (widest > 0 && widest + radius > half && half > 0) out.shrink = half / (widest + radius);
  const bool moved = batch.schema->fields[*si].name != to;
  if (out.shrink == 1 && !moved) return out;
  const arrow::ArrayData& d = *batch.columns[*si];
  std::vector<double> across(static_cast<std::size_t>(d.length), 0.0);
  for (std::int64_t i = 0; i < d.length; ++i)
    if (!d.is_null(i)) across[static_cast<std::size_t>(i)] = d.value<double>(i) * out.shrink;
  Result<RecordBatch, std::string> r = err(std::string());
  if (!moved) {
    r = rebuild(batch, {}, {{*si, f64_column(across)}}, {});
  } else {
    // (the other axis's offsets are none: the swarm moves across its band alone)
    r = rebuild(batch, {}, {{*si, f64_column(std::vector<double>(across.size(), 0.0))}},
                {{arrow::field(std::string(to), arrow::make_type(TypeId::Float64), false), f64_column(across)}});
  }
  if (!r.ok()) return err(context_error("Swarm", r.error()));
  out.batch = std::move(r.value());
  return out;
}

namespace {

std::vector<double> offsets_of(const RecordBatch& batch, std::string_view name, bool zeros) {
  const auto n = static_cast<std::size_t>(batch.num_rows);
  auto col = batch.column_by_name(name);
  if (!col || col->type.id != TypeId::Float64) return std::vector<double>(zeros ? n : 0, 0.0);
  std::vector<double> out(static_cast<std::size_t>(col->length));
  if (!out.empty()) std::memcpy(out.data(), col->buffers[1].data + col->offset * 8, out.size() * sizeof(double));
  return out;
}

}  // namespace

std::pair<std::vector<double>, std::vector<double>> read_position_offsets(const RecordBatch& batch) {
  return {offsets_of(batch, POS_X_OFFSET_COLUMN, true), offsets_of(batch, POS_Y_OFFSET_COLUMN, true)};
}

std::pair<std::vector<double>, std::vector<double>> read_present_position_offsets(const RecordBatch& batch) {
  return {offsets_of(batch, POS_X_OFFSET_COLUMN, false), offsets_of(batch, POS_Y_OFFSET_COLUMN, false)};
}

}  // namespace tvx::render
