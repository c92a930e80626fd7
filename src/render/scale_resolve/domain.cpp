// Column lookup across outputs, numeric channel domains and category ordering.
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "arrow/categories.hpp"
#include "json/number_text.hpp"
#include "render/scale_resolve/resolve.hpp"

namespace tvx::render {

// An unknown column keeps its own error; a column error of another kind is told as an unsupported
// type, with the column and the type it carries.
RenderError from_column_error(const arrow::ColumnError& e) {
  if (e.kind == arrow::ColumnError::UnknownColumn) return unknown_column(e.column);
  return RenderError{error_kind::UnsupportedDtype{e.column, e.dtype, nullptr}};
}

// The chart's own batch comes first, so a field it holds hides a column of that name in the
// outputs; among the outputs the first by name wins. The result is built on the address of the
// batch the column was found in, so `batch` and `outputs` must outlive it.
std::optional<FieldColumn> find_field_column(std::string_view field, const arrow::RecordBatch& batch,
                                             const NamedOutputs& outputs) {
  if (auto c = batch.column_by_name(field)) return FieldColumn{&batch, c};
  for (const auto& [name, b] : outputs)  // ascending byte order
    if (auto c = b.column_by_name(field)) return FieldColumn{&b, c};
  return std::nullopt;
}

namespace {

// Starts inside out, so the first value met sets both ends. An extent no value has reached stays
// infinite, which is how numeric_channel_domain knows there was nothing to measure.
struct Extent {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
};

// Only widens `e`, so calls for several columns add up to their union in whatever order they come.
// A NaN end fails both comparisons and leaves `e` as it was; a column whose extent cannot be read
// leaves it alone too and gives the error.
Status<RenderError> extend_numeric_extent(Extent& e, const arrow::ArrayRef& col, std::string_view name) {
  auto r = arrow::array_numeric_extent(*col);
  if (!r.ok())
    return err(RenderError{error_kind::UnsupportedDtype{
        std::string(name), arrow::type_text(col->type) + arrow::cast_hint(col->type), nullptr}});
  auto [mn, mx] = r.value();
  if (mn < e.lo) e.lo = mn;
  if (mx > e.hi) e.hi = mx;
  return ok();
}

// Widens `e` over each place the field is read from: the chart's own batch, the outputs some layer
// names as its data source, and the other outputs only when the own batch lacks the field. A field
// found nowhere is no error and leaves `e` unchanged. On an error the columns read before it have
// already widened `e`.
Status<RenderError> field_extent_across_outputs(Extent& e, const std::string& field, const arrow::RecordBatch& batch,
                                                const NamedOutputs& outputs,
                                                const std::set<std::string, std::less<>>& sources) {
  auto own = batch.column_by_name(field);
  if (own) TVX_TRY(extend_numeric_extent(e, own, field));
  for (const auto& [name, b] : outputs) {
    bool source = sources.count(name) > 0;
    // An output no layer draws from must not stretch the axis: with own values 0..10 and an unused
    // output holding 0..500 under the same name, the domain stays 0..10.
    if (!source && own) continue;
    if (auto c = b.column_by_name(field)) TVX_TRY(extend_numeric_extent(e, c, field));
  }
  return ok();
}

const spec::EncodingSlot& channel_of(const spec::Encoding& e, char channel) { return channel == 'x' ? e.x : e.y; }
const spec::EncodingSlot& companion_of(const spec::Encoding& e, char channel) { return channel == 'x' ? e.x2 : e.y2; }

}  // namespace

// The domain is the union of the channel's field, its second end and the columns the layers put on
// the same channel or its companion (x with x2, y with y2). An unreadable `field` or `second`
// fails the call; an unreadable column that only a layer names does not. The pair returned is
// finite with its first number below its second.
RenderResult<std::pair<double, double>> numeric_channel_domain(char channel, const std::string& field,
                                                               const std::optional<std::string>& second,
                                                               const arrow::RecordBatch& batch,
                                                               const NamedOutputs& outputs,
                                                               const spec::ChartSpec& chart) {
  Extent e;
  std::set<std::string, std::less<>> sources;
  if (chart.layers)
    for (const auto& l : *chart.layers)
      if (l.data_source) sources.insert(*l.data_source);
  // A column this axis cannot place is refused naming the channel that reads it (the first
  // layer's that names it, else the chart's) and what the axis places.
  auto placed_by_channel = [&](RenderError fault, const std::string& column) -> RenderError {
    auto find = [&](const spec::Encoding& enc) -> const char* {
      for (const auto& [name, slot] : {std::pair{"x", &spec::Encoding::x}, std::pair{"x2", &spec::Encoding::x2},
                                       std::pair{"y", &spec::Encoding::y}, std::pair{"y2", &spec::Encoding::y2}})
        if (enc.*slot && (enc.*slot)->field == column) return name;
      return nullptr;
    };
    // (a chart with layers draws its layers alone: the layer's channel, else the chart's)
    std::string place;
    const char* name = nullptr;
    // The loop stops at the first layer that reads the column, so the index in the message is that
    // layer's; the chart's own encoding is asked only when no layer matched.
    for (std::size_t i = 0; !name && chart.layers && i < chart.layers->size(); ++i)
      if ((name = find((*chart.layers)[i].encoding))) place = std::string("channel ") + name + " of layers[" + std::to_string(i) + "]";
    if (!name && (name = find(chart.encoding))) place = std::string("channel ") + name;
    if (!name) return fault;
    // (a second end is placed on the scale of its channel: what that scale places is said)
    if (!name[1]) return context_error(place, fault.fault_text());
    return context_error(place, fault.fault_text() + " (" + std::string(name) + " is placed on the scale of " +
                                    std::string(1, name[0]) + ", which places numbers and times here)");
  };
  if (auto st = field_extent_across_outputs(e, field, batch, outputs, sources); !st.ok())
    return err(placed_by_channel(std::move(st).error(), field));
  if (second)
    if (auto st = field_extent_across_outputs(e, *second, batch, outputs, sources); !st.ok())
      return err(placed_by_channel(std::move(st).error(), *second));
  if (chart.layers) {
    for (const auto& l : *chart.layers) {
      for (const spec::EncodingSlot* ch : {&channel_of(l.encoding, channel), &companion_of(l.encoding, channel)}) {
        // Columns already measured above are passed over: reading them again could not widen the
        // extent.
        if (!*ch || (*ch)->field == field || (second && (*ch)->field == *second)) continue;
        (void)field_extent_across_outputs(e, (*ch)->field, batch, outputs, sources);  // errors end only this layer
      }
    }
  }
  // An end is still infinite when no column gave a value, or when the data themselves reach
  // infinity; either way the axis falls back to 0..1.
  if (!std::isfinite(e.lo) || !std::isfinite(e.hi)) return std::pair{0.0, 1.0};
  if (e.lo != e.hi) return std::pair{e.lo, e.hi};
  // Zeros alone get a whole unit to either side, not the half unit used below.
  if (e.lo == 0) return std::pair{-1.0, 1.0};
  // One value (or values a double does not tell apart, as 2^53 + 1 and 2^53 + 2) reaches half a
  // unit to either side: a unit of 1, or, where the doubles at its magnitude stand too far apart
  // for ticks a tenth of 1 apart (fewer than a hundred of them between two such ticks), the
  // value's own power of ten, so that a few ticks stand around it and it stands among them
  // (within the doubles: an end past them stops at the largest).
  const double a = std::fabs(e.lo);
  double half = 0.5;
  // The gap to the next double tells how finely numbers can be placed at this magnitude. A lone 5
  // has a tiny gap and gives 4.5..5.5; a lone 2e15 has a gap of 0.25, so half becomes 0.5 * 10^15
  // and the domain 1.5e15..2.5e15.
  if (std::nextafter(a, INFINITY) - a > 1e-3) half = 0.5 * std::pow(10.0, std::floor(std::log10(a)));
  constexpr double kLargest = std::numeric_limits<double>::max();
  return std::pair{std::fmax(e.lo - half, -kLargest), std::fmin(e.hi + half, kLargest)};
}

// True when every column found for the channel has an integer type and at least one of them holds
// a value. The type decides, not the numbers: a floating-point column of 1.0 and 2.0 makes it
// false, even if all its values are null. The columns are looked up by the same rule as in
// field_extent_across_outputs, so that both speak of the same data; keep the two in step.
bool whole_number_channel(char channel, const std::string& field, const std::optional<std::string>& second,
                          const arrow::RecordBatch& batch, const NamedOutputs& outputs, const spec::ChartSpec& chart) {
  std::set<std::string, std::less<>> sources;
  if (chart.layers)
    for (const auto& l : *chart.layers)
      if (l.data_source) sources.insert(*l.data_source);
  bool any = false, whole = true;
  auto read = [&](const std::string& name) {
    auto look = [&](const arrow::ArrayRef& c) {
      if (!c) return;
      any = any || c->length > c->null_count;  // (a value at least: an empty axis keeps its own ticks)
      whole = whole && arrow::is_integer(c->type.id);
    };
    auto own = batch.column_by_name(name);
    look(own);
    for (const auto& [output, b] : outputs)
      if (sources.count(output) > 0 || !own) look(b.column_by_name(name));
  };
  read(field);
  if (second) read(*second);
  if (chart.layers)
    for (const auto& l : *chart.layers)
      for (const spec::EncodingSlot* ch : {&channel_of(l.encoding, channel), &companion_of(l.encoding, channel)})
        if (*ch) read((*ch)->field);
  // `whole` starts true and stays so when no column is found, so it means nothing without `any`.
  return any && whole;
}

// ---------------------------------------------------------------- category ordering

namespace {

enum class SortOp { Sum, Mean, Max, Min, Count, Median };

// The match is exact, case included. apply_sort_spec drops the whole sort on a word not known here
// rather than falling back to a sum.
std::optional<SortOp> sort_op_from(std::string_view t) {
  if (t == "sum") return SortOp::Sum;
  if (t == "mean" || t == "average") return SortOp::Mean;
  if (t == "max") return SortOp::Max;
  if (t == "min") return SortOp::Min;
  if (t == "median") return SortOp::Median;
  if (t == "count") return SortOp::Count;
  return std::nullopt;
}

// Callers warn and return before they touch the categories, so an ignored sort leaves them in the
// order they came in.
void warn(std::vector<RenderWarning>& w, std::string reason) {
  w.push_back(RenderWarning{warning_kind::SortSpecIgnored{std::move(reason)}});
}

std::string quoted(std::string_view s) {
  std::string out;
  append_debug_str(out, s);
  return out;
}

std::string compact(const spec::JsonValue& v) {
  std::string out;
  spec::write_json_value(out, v);
  return out;
}

// A category without a row or without a finite value gets minus infinity, so it comes first in an
// ascending sort and last in a descending one.
double category_sort_key(const std::unordered_map<std::string, std::vector<double>>& table, SortOp op,
                         const std::string& cat) {
  constexpr double neg_inf = -std::numeric_limits<double>::infinity();
  auto it = table.find(cat);
  if (it == table.end()) return neg_inf;
  const auto& v = it->second;
  // Stands before the empty check because a count needs no values, only the number of entries.
  if (op == SortOp::Count) return static_cast<double>(v.size());
  if (v.empty()) return neg_inf;
  switch (op) {
    case SortOp::Sum:
    case SortOp::Mean: {
      double s = 0;
      for (double x : v) s += x;
      return op == SortOp::Sum ? s : s / static_cast<double>(v.size());
    }
    case SortOp::Max:
      return *std::max_element(v.begin(), v.end());
    case SortOp::Min:
      return *std::min_element(v.begin(), v.end());
    case SortOp::Median: {
      // Sorts a copy, since the table is shared by the keys of all categories and is const here.
      std::vector<double> s = v;
      std::sort(s.begin(), s.end());
      std::size_t n = s.size();
      // With an even number of values the middle two are averaged: 1, 4, 10, 20 gives (4 + 10) / 2
      // = 7.
      return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
    }
    case SortOp::Count:
      break;
  }
  return neg_inf;
}

// Groups the values of `sort_field` by category label, reduces each group to one key with `op`,
// and orders the categories by key. Rows a:1, b:5, a:3 give sums a = 4 and b = 5, so a descending
// sort puts b first. Both columns are read from ctx.batch, which must not be null, and are paired
// row by row.
void sort_categories_by_field(std::vector<std::string>& cats, const std::string& sort_field, SortOp op,
                              bool descending, const SortContext& ctx, std::vector<RenderWarning>& warnings) {
  auto labels = arrow::column_as_strings(*ctx.batch, ctx.field);
  if (!labels.ok()) {
    warn(warnings, "cannot read category field " + quoted(ctx.field) + ": " + labels.error().text());
    return;
  }
  std::unordered_map<std::string, std::vector<double>> table;
  const auto& ls = labels.value();
  if (op == SortOp::Count) {
    // A count adds one placeholder per labelled row; only the length of the list is read later.
    // `sort_field` is not looked at, so it need not name a column.
    for (const auto& l : ls)
      if (l) table[*l].push_back(0);
  } else {
    auto values = arrow::column_as_f64(*ctx.batch, sort_field);
    if (!values.ok()) {
      warn(warnings, "cannot read sort value field " + quoted(sort_field) + ": " + values.error().text());
      return;
    }
    const auto& vs = values.value();
    if (vs.size() != ls.size()) {
      warn(warnings, "row-count mismatch sorting " + quoted(ctx.field) + " by " + quoted(sort_field));
      return;
    }
    for (std::size_t i = 0; i < ls.size(); ++i) {
      if (!ls[i]) continue;
      // The entry is made before the value is checked, so a category whose values are all missing
      // has an empty list, which category_sort_key treats like a category with no rows.
      auto& entry = table[*ls[i]];
      // Keeping NaN out matters beyond the arithmetic: a NaN key would break the strict ordering
      // std::stable_sort requires.
      if (vs[i] && std::isfinite(*vs[i])) entry.push_back(*vs[i]);
    }
  }
  std::vector<std::pair<double, std::string>> keyed;
  keyed.reserve(cats.size());
  // The key is computed before the string is moved from, and `cats` holds moved-from strings until
  // the last loop writes them back.
  for (auto& c : cats) keyed.emplace_back(category_sort_key(table, op, c), std::move(c));
  // Descending swaps the comparison instead of reversing the result, so categories with equal keys
  // keep their earlier order in both directions.
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    return descending ? a.first > b.first : a.first < b.first;
  });
  for (std::size_t i = 0; i < cats.size(); ++i) cats[i] = std::move(keyed[i].second);
}

}  // namespace

// Reorders `categories` to the order of the field's category labels in `order`. Those without a
// label there share the rank past the end, so they follow the others in their existing order: with
// labels low, mid, high, the list high, other, low becomes low, high, other. If the field cannot
// be read from `order`, the list stays as it is.
void follow_category_order(std::vector<std::string>& categories, const arrow::RecordBatch& order,
                           const std::string& field) {
  if (categories.size() < 2) return;
  auto codes = arrow::column_as_category_codes(order, field);
  if (!codes.ok()) return;
  const std::vector<std::string>& labels = codes.value().labels;
  // The keys are views into the labels held by `codes`, which must outlive this map. emplace keeps
  // the first position if a label repeats.
  std::unordered_map<std::string_view, std::size_t> rank;
  for (std::size_t i = 0; i < labels.size(); ++i) rank.emplace(labels[i], i);
  auto rank_of = [&](const std::string& c) {
    const auto it = rank.find(c);
    return it == rank.end() ? labels.size() : it->second;
  };
  std::stable_sort(categories.begin(), categories.end(),
                   [&](const std::string& a, const std::string& b) { return rank_of(a) < rank_of(b); });
}

// Gathers what a sort needs to read. The context keeps the address of `batch`, so it must not
// outlive it. Under a flip the two fields change places, so a sort by "x" reads the field the
// encoding holds on y.
SortContext sort_context(std::string field, const arrow::RecordBatch& batch, const spec::Encoding& encoding,
                         bool flip) {
  auto field_of = [](const spec::EncodingSlot& s) { return s ? std::optional<std::string>(s->field) : std::nullopt; };
  SortContext ctx{std::move(field), &batch, field_of(encoding.x), field_of(encoding.y)};
  if (flip) std::swap(ctx.x_field, ctx.y_field);
  return ctx;
}

// Takes a sort as a word (a direction, or a channel to sum), a list of categories, or an object
// with field, op and order. Without a sort the categories keep their order.
void apply_sort_spec(std::vector<std::string>& cats, const std::optional<spec::JsonValue>& sort,
                     const SortContext& ctx, std::vector<RenderWarning>& warnings) {
  if (!sort) return;
  const auto& v = sort->v;
  if (const auto* text = std::get_if<std::string>(&v)) {
    if (*text == "ascending" || *text == "descending") {
      const bool descending = *text == "descending";
      // Categories of numbers or times by their values (their category order), texts by their text.
      const auto col = ctx.batch ? ctx.batch->column_by_name(ctx.field) : nullptr;
      // By text, "10" would come before "9"; numbers and times therefore take the order of their
      // values. When the column is not in the batch, the text sort below is used.
      if (col && (arrow::is_numeric(col->type.id) || arrow::is_calendar_time(col->type.id))) {
        follow_category_order(cats, *ctx.batch, ctx.field);
        if (descending) {
          // (a category the column lacks, such as "null", stays last)
          const arrow::CategoryCodes codes = arrow::category_codes_of_column(col);
          const std::unordered_set<std::string_view> valued(codes.labels.begin(), codes.labels.end());
          // Reverses only up to the first category the column lacks. This relies on
          // follow_category_order having just moved such categories to the end: 1, 2, 3, null
          // becomes 3, 2, 1, null.
          std::reverse(cats.begin(), std::find_if(cats.begin(), cats.end(),
                                                  [&](const std::string& c) { return !valued.contains(c); }));
        }
        return;
      }
      // Compares bytes, not the letters of a language, so "B" comes before "a".
      std::sort(cats.begin(), cats.end());
      if (descending) std::reverse(cats.begin(), cats.end());
      return;
    }
    if (*text == "x" || *text == "y" || *text == "-x" || *text == "-y") {
      // The leading minus gives the direction and the last character the channel, so "-y" sorts by
      // y, descending.
      bool desc = (*text)[0] == '-';
      char ch = text->back();
      const auto& f = ch == 'x' ? ctx.x_field : ctx.y_field;
      if (!f) {
        warn(warnings, "sort=" + quoted(*text) + " but no field is bound to channel " + quoted(std::string(1, ch)));
        return;
      }
      if (*f == ctx.field) {
        // (the categories by their own values: no sum of them to order by)
        warn(warnings, "sort=" + quoted(*text) + " orders the categories of " + quoted(ctx.field) + " by the values of " +
                           std::string(1, ch) + ", which are those categories themselves: they keep their order; "
                           "sort=\"ascending\" or \"descending\" orders them by their own values");
        return;
      }
      // A channel sort always orders by the sum of the channel's values per category; another
      // reduction needs the object form with "op".
      sort_categories_by_field(cats, *f, SortOp::Sum, desc, ctx, warnings);
      return;
    }
    return;  // (a word of no sort: a stray word of the chart, named with the unread keys)
  }
  if (const auto* list = std::get_if<spec::JsonArray>(&v)) {
    std::vector<std::string> out;
    // Marks by position which categories the list has placed, so that the rest can follow in their
    // existing order. With a, b, c and the list ["c", "z"] the result is c, a, b: "z" is no
    // category here and is passed over.
    std::vector<bool> named(cats.size(), false);
    for (const auto& e : *list) {
      const auto* t = std::get_if<std::string>(&e.v);
      if (!t) continue;
      auto it = std::find(cats.begin(), cats.end(), *t);
      if (it == cats.end()) continue;
      named[static_cast<std::size_t>(it - cats.begin())] = true;
      out.push_back(*t);
    }
    for (std::size_t i = 0; i < cats.size(); ++i)
      if (!named[i]) out.push_back(cats[i]);
    cats = std::move(out);
    return;
  }
  if (const auto* obj = std::get_if<spec::JsonObject>(&v)) {
    auto f = obj->find("field");
    // Null both when the key is absent and when its value is not a string; the two cases are
    // handled alike below.
    const std::string* field = f == obj->end() ? nullptr : std::get_if<std::string>(&f->second.v);
    if (!field) {
      // (a key of no sort is named with the unread keys already: one mistake, one word)
      for (const auto& [key, value] : *obj)
        if (key != "field" && key != "op" && key != "order") return;
      warn(warnings, "sort object missing string \"field\"");
      return;
    }
    // An object with only a field sorts by the sum of that field, ascending.
    SortOp op = SortOp::Sum;
    if (auto o = obj->find("op"); o != obj->end()) {
      const auto* t = std::get_if<std::string>(&o->second.v);
      if (!t) {
        warn(warnings, "sort \"op\" must be a string, got " + compact(o->second));
        return;
      }
      auto parsed = sort_op_from(*t);
      if (!parsed) return;  // (a stray word, as above)
      op = *parsed;
    }
    bool desc = false;
    if (auto o = obj->find("order"); o != obj->end()) {
      const auto* t = std::get_if<std::string>(&o->second.v);
      // Past this check `t` is either null or one of the two known words, so once the null case
      // has returned, comparing with "descending" settles the direction.
      if (t && *t != "ascending" && *t != "descending") return;  // (a stray word, as above)
      if (!t) {
        warn(warnings, "sort \"order\" must be \"ascending\" or \"descending\", got " + compact(o->second));
        return;
      }
      desc = *t == "descending";
    }
    sort_categories_by_field(cats, *field, op, desc, ctx, warnings);
    return;
  }
  // Reached by a value that is neither a string, an array nor an object, such as a number or a
  // boolean.
  warn(warnings, "unsupported sort spec " + compact(*sort));
}

}  // namespace tvx::render
