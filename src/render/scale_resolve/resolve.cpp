// Layer scale resolution: position scales by scale request and measurement type, the size,
// opacity and shape scales, and the coordinate-system overrides.
#include "render/scale_resolve/resolve.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "arrow/categories.hpp"
#include "render/position.hpp"
#include "json/number_text.hpp"
#include "json/read.hpp"
#include "layout/format.hpp"
#include "render/scale_resolve/measure.hpp"
#include "scale/calendar.hpp"
#include "spec/annotation.hpp"
#include "scale/nice_ticks.hpp"

namespace tvx::render {

// The most stroke widths a legend keys one by one (more: round values across them).
constexpr std::size_t kWidthKeys = 6;

const std::vector<std::vector<double>>& dash_palette() {
  // Solid, then the patterns of the dash codes 1 to 3 (dashed, dotted, dash-dot), then longer ones.
  static const std::vector<std::vector<double>> kPatterns = {
      {}, {6, 3}, {2, 3}, {6, 3, 2, 3}, {12, 4}, {2, 6}, {12, 3, 2, 3, 2, 3}, {12, 3, 6, 3}};
  return kPatterns;
}

std::optional<double> smallest_positive(const arrow::ArrayData& column) {
  auto values = arrow::array_as_f64(column);
  if (!values) return std::nullopt;
  std::optional<double> least;
  for (const auto& v : *values)
    if (v && *v > 0 && std::isfinite(*v) && (!least || *v < *least)) least = *v;
  return least;
}

std::optional<std::vector<double>> date_domain(const spec::scale::Ordinal& request) {
  if (!request.untyped || !request.domain || request.domain->size() < 2) return std::nullopt;
  std::vector<double> out;
  for (const std::string& text : *request.domain) {
    const std::optional<double> at = spec::time_of_text(text);
    if (!at) return std::nullopt;
    out.push_back(*at);
  }
  return out;
}

namespace {

using Range = std::vector<double>;

// The ranges of a position scale on the extent (a, b); the one handed out last is noted in
// `placed`, so that the scale can be placed on another extent without being resolved again.
struct Orientation {
  double a, b;
  bool upward;  // a continuous y: bottom up
  RangePlacement* placed;
  Range categorical() const { return continuous(0); }
  Range continuous(double inset) const {
    *placed = RangePlacement{false, upward, inset};
    return placed_range(*placed, a, b);
  }
  const Range& given(const Range& r) const {
    *placed = RangePlacement{true, upward, 0};
    return r;
  }
};

std::optional<std::string> field_of(const spec::EncodingSlot& s) {
  if (!s) return std::nullopt;
  return s->field;
}

RenderResult<std::vector<std::string>> categorical_domain(const arrow::RecordBatch& batch, const std::string& field) {
  auto d = arrow::column_distinct_strings(batch, field);
  if (!d.ok()) return err(from_column_error(d.error()));
  std::vector<std::string> cats = std::move(d.value());
  auto col = batch.column_by_name(field);
  if (col && col->null_count > 0 && std::find(cats.begin(), cats.end(), "null") == cats.end())
    cats.emplace_back("null");
  return cats;
}

RenderResult<std::vector<double>> column_extent(const FieldColumn& fc, const std::string& field, const char* context) {
  auto r = arrow::array_numeric_extent(*fc.column);
  if (!r.ok())
    return err(RenderError{error_kind::UnsupportedDtype{
        field, arrow::type_text(fc.column->type) + arrow::cast_hint(fc.column->type), context}});
  return std::vector<double>{r.value().first, r.value().second};
}

// The log and symlog scales a request makes over the domain and range (their first two
// values), the domain niced when it asks.
scale::LogScale log_scale(const Range& d, const Range& r, double base, bool clamp, bool nice) {
  scale::LogScale l;
  l.domain = {d[0], d[1]};
  l.range = {r[0], r[1]};
  l.base = base;
  l.clamp = clamp;
  l.domain_given = l.range_given = true;
  if (nice) {
    auto [a, b] = scale::nice_log_domain(l.domain[0], l.domain[1], l.base);
    l.domain = {a, b};
  }
  return l;
}
scale::SymlogScale symlog_scale(const Range& d, const Range& r, double constant, bool clamp, bool nice) {
  scale::SymlogScale l;
  l.domain = {d[0], d[1]};
  if (nice) {
    auto [a, b] = scale::nice_linear_domain(l.domain[0], l.domain[1]);
    l.domain = {a, b};
  }
  l.range = {r[0], r[1]};
  l.constant = constant;
  l.clamp = clamp;
  l.domain_given = l.range_given = true;
  return l;
}

// A log scale places the values of one sign only: that of its given domain, else positive when
// the data hold a positive value. The rows it cannot place (0, the other sign, NaN or infinite;
// nulls are no values) are left out of a domain taken from the data (the marks leave them out,
// and their layer's row ledger counts them).
void place_on_log(std::vector<double>& domain, bool given, const FieldColumn& fc, const std::string& field,
                  double base) {
  auto values = arrow::column_as_f64(*fc.batch, field);
  if (!values.ok()) return;
  bool positive = true;
  if (given) {
    positive = !(domain[0] < 0 && domain[1] < 0);
  } else {
    bool any_positive = false, any_negative = false;
    for (const auto& v : values.value()) {
      if (!v || !std::isfinite(*v)) continue;
      any_positive = any_positive || *v > 0;
      any_negative = any_negative || *v < 0;
    }
    positive = any_positive || !any_negative;
  }
  double lo = INFINITY, hi = -INFINITY;
  for (const auto& v : values.value()) {
    if (!v) continue;
    if (!std::isfinite(*v) || (positive ? !(*v > 0) : !(*v < 0))) continue;
    lo = std::min(lo, *v);
    hi = std::max(hi, *v);
  }
  // One value alone spans no decade: the domain reaches one step of the base to either side
  // of it, so that it is placed (in the middle) and the axis has ticks.
  if (!given && lo == hi) {
    const double step = std::isfinite(base) && base > 1 ? base : 10.0;
    lo = positive ? lo / step : lo * step;
    hi = positive ? hi * step : hi / step;
  }
  if (!given && lo <= hi) domain = {lo, hi};
}

struct PositionArgs {
  char channel;  // 'x' or 'y'
  const spec::EncodingSpec* spec;
  const spec::EncodingSpec* second;  // x2 or y2
  std::optional<std::string> x_field, y_field;
  const arrow::RecordBatch* batch;
  const NamedOutputs* outputs;
  const spec::ChartSpec* chart;
  double a, b;
  std::vector<RenderWarning>* warnings;
  RangePlacement* placed;
  const arrow::RecordBatch* category_order = nullptr;
  // The rows before stacking: the columns whose types say whether the channel places whole numbers.
  const arrow::RecordBatch* source = nullptr;
};

// The finest step the ticks of a column's instants take: the coarsest calendar unit that every
// one of them begins, of two instants at least (a year for firsts of January, a month for month
// starts, a day for midnights), so that six month starts are ticked by their months and not
// by the weeks between them; a day for dates, which hold no time of day, whatever they are.
// (The values are read in their own units, in whole numbers, up to the first that begins none.)
scale::TimeUnit finest_time_unit(const arrow::ArrayData& column) {
  const arrow::TypeId id = column.type.id;
  const bool dates = id == arrow::TypeId::Date32 || id == arrow::TypeId::Date64;
  const scale::TimeUnit own = dates ? scale::TimeUnit::Day : scale::TimeUnit::Millisecond;
  std::int64_t per_day = 86400000;  // of the column's units
  if (id == arrow::TypeId::Date32) {
    per_day = 1;
  } else if (id == arrow::TypeId::Timestamp) {
    switch (column.type.unit) {
      case arrow::TimeUnit::Second: per_day = 86400; break;
      case arrow::TimeUnit::Millisecond: per_day = 86400000; break;
      case arrow::TimeUnit::Microsecond: per_day = 86400000000; break;
      case arrow::TimeUnit::Nanosecond: per_day = 86400000000000; break;
    }
  } else if (id != arrow::TypeId::Date64) {
    return own;
  }
  scale::TimeUnit unit = scale::TimeUnit::Year;
  std::optional<std::int64_t> first;
  bool two = false;
  for (std::int64_t i = 0; i < column.length; ++i) {
    if (!column.is_valid(i)) continue;
    const std::int64_t v = id == arrow::TypeId::Date32 ? column.value<std::int32_t>(i) : column.value<std::int64_t>(i);
    if (v % per_day != 0) return own;
    if (!first) first = v;
    two = two || v != *first;
    const std::optional<scale::CivilTime> c = scale::civil_from_ms(static_cast<double>(v / per_day) * 86400000.0);
    if (!c) return own;
    if (c->date.day != 1) unit = scale::TimeUnit::Day;
    else if (c->date.month != 1 && unit == scale::TimeUnit::Year) unit = scale::TimeUnit::Month;
  }
  return two ? std::max(unit, own) : own;
}

// A band or point request whose paddings or alignment lay out no bands is refused, naming it.
Status<RenderError> check_bands(char channel, const ResolvedScale::Bands& b, bool point) {
  const std::string at = std::string(1, channel) + ".scale";
  auto fault = [&](const char* key, double v, const char* range) {
    return err(context_error(at, std::string(key) + " must be " + range + ", got " + message_number(v)));
  };
  if (!point && !(b.inner >= 0 && b.inner < 1)) return fault("paddingInner", b.inner, "from 0 up to (not with) 1");
  if (!(b.outer >= 0 && std::isfinite(b.outer)))
    return fault(point ? "padding" : "paddingOuter", b.outer, "a finite number from 0");
  if (!(b.align >= 0 && b.align <= 1)) return fault("align", b.align, "from 0 to 1");
  return ok();
}

RenderResult<ResolvedScale> position_scale_of(const PositionArgs& p) {
  const spec::EncodingSpec& ch = *p.spec;
  auto found = find_field_column(ch.field, *p.batch, *p.outputs);
  if (!found) return err(unknown_column(ch.field));
  spec::FieldType ft = ch.type ? *ch.type : measurement_type(found->column->type);
  const bool continuous = is_continuous_type(ft);
  const Orientation o{p.a, p.b, p.channel == 'y' && continuous, p.placed};
  SortContext sort_ctx{ch.field, p.batch, p.x_field, p.y_field};

  auto categories = [&](const std::optional<std::vector<std::string>>& given) -> RenderResult<std::vector<std::string>> {
    std::vector<std::string> cats;
    if (given) {
      cats = *given;
    } else {
      TVX_TRY_ASSIGN(cats, categorical_domain(*found->batch, ch.field));
      if (p.category_order) follow_category_order(cats, *p.category_order, ch.field);
    }
    apply_sort_spec(cats, ch.sort, sort_ctx, *p.warnings);
    return cats;
  };

  // A request without a kind is the channel's own kind of scale: categories take theirs (and
  // leave its numbers unread), instants a time scale with its members.
  const spec::ScaleSpec* request = ch.scale ? &*ch.scale : nullptr;
  spec::ScaleSpec of_instants;
  if (const auto* untyped = request ? std::get_if<spec::scale::Linear>(request) : nullptr; untyped && untyped->untyped) {
    if (!continuous) {
      request = nullptr;
    } else if (ft == spec::FieldType::Temporal) {
      of_instants = spec::scale::Time{untyped->common, untyped->nice};
      request = &of_instants;
    }
  }
  // (one of texts orders categories; numbers take their own, and instants a domain of dates)
  if (const auto* o = request ? std::get_if<spec::scale::Ordinal>(request) : nullptr; o && o->untyped && continuous) {
    request = nullptr;
    if (auto dates = date_domain(*o); dates && ft == spec::FieldType::Temporal) {
      spec::scale::Time time;
      time.common.domain = std::move(*dates);
      of_instants = std::move(time);
      request = &of_instants;
    }
  }
  if (!request) {
    if (continuous) {
      std::optional<std::string> second = p.second ? std::optional<std::string>(p.second->field) : std::nullopt;
      TVX_TRY_ASSIGN(auto dom, numeric_channel_domain(p.channel, ch.field, second, *p.batch, *p.outputs, *p.chart));
      std::vector<double> d{dom.first, dom.second};
      if (ft == spec::FieldType::Temporal) {
        ResolvedScale time{scale::make_time_scale(d, o.continuous(0.05), false, false)};
        time.time_unit = finest_time_unit(*found->column);
        return time;
      }
      ResolvedScale linear{scale::make_linear_scale(d, o.continuous(0.05), false, false)};
      linear.whole_numbers =
          whole_number_channel(p.channel, ch.field, second, p.source ? *p.source : *p.batch, *p.outputs, *p.chart);
      // (stacked, the segments' ends must be whole too: shares of a normalized stack are not)
      auto whole_values = [&](const std::string& name) {
        auto v = arrow::column_as_f64(*p.batch, name);
        if (!v.ok()) return true;
        for (const auto& x : v.value())
          if (x && std::isfinite(*x) && std::floor(*x) != *x) return false;
        return true;
      };
      if (linear.whole_numbers && p.source && p.source != p.batch)
        linear.whole_numbers = whole_values(ch.field) && (!second || whole_values(*second));
      return linear;
    }
    TVX_TRY_ASSIGN(auto cats, categories(std::nullopt));
    return ordinal_scale(scale::make_ordinal_scale(cats, o.categorical(), 0));
  }

  // The domain and range of the continuous kinds: the request's own lists (two values at
  // least; a shorter list falls back to the data and the plot extent), else the column.
  auto domain_and_range = [&](const spec::ScaleCommon& c) -> RenderResult<std::pair<Range, Range>> {
    Range d;
    bool from_data = true;
    if (c.domain && c.domain->size() >= 2) {
      d = *c.domain;
      from_data = false;
    } else {
      TVX_TRY_ASSIGN(d, column_extent(*found, ch.field, "scale"));
    }
    Range r;
    if (c.range && c.range->size() >= 2) {
      r = o.given(*c.range);
    } else {
      double inset = c.padding ? *c.padding : from_data ? 0.05 : 0.0;
      r = o.continuous(inset);
    }
    return std::pair{std::move(d), std::move(r)};
  };
  auto own_or_extent = [&](const std::optional<std::vector<double>>& own) -> RenderResult<ResolvedScale> {
    Range d;
    bool from_data = true;
    if (own && own->size() >= 2) {
      d = *own;
      from_data = false;
    } else {
      TVX_TRY_ASSIGN(d, column_extent(*found, ch.field, "scale"));
    }
    return ResolvedScale{scale::make_linear_scale(d, o.continuous(from_data ? 0.05 : 0.0), false, false)};
  };

  return std::visit(
      [&](const auto& s) -> RenderResult<ResolvedScale> {
        using T = std::decay_t<decltype(s)>;
        using namespace spec::scale;
        if constexpr (std::is_same_v<T, Linear>) {
          TVX_TRY_ASSIGN(auto dr, domain_and_range(s.common));
          Range d = dr.first;
          if (s.zero) {
            if (d[0] > 0) d[0] = 0;
            if (d[1] < 0) d[1] = 0;
          }
          return ResolvedScale{scale::make_linear_scale(d, dr.second, s.common.clamp, s.nice)};
        } else if constexpr (std::is_same_v<T, Log>) {
          TVX_TRY_ASSIGN(auto dr, domain_and_range(s.common));
          const bool given = s.common.domain && s.common.domain->size() >= 2;
          place_on_log(dr.first, given, *found, ch.field, s.base);
          return ResolvedScale{log_scale(dr.first, dr.second, s.base, s.common.clamp, s.nice)};
        } else if constexpr (std::is_same_v<T, Time> || std::is_same_v<T, Utc>) {
          TVX_TRY_ASSIGN(auto dr, domain_and_range(s.common));
          ResolvedScale time{scale::make_time_scale(dr.first, dr.second, s.common.clamp, s.nice)};
          time.time_unit = finest_time_unit(*found->column);
          return time;
        } else if constexpr (std::is_same_v<T, Symlog>) {
          TVX_TRY_ASSIGN(auto dr, domain_and_range(s.common));
          return ResolvedScale{symlog_scale(dr.first, dr.second, s.constant, s.common.clamp, s.nice)};
        } else if constexpr (std::is_same_v<T, Pow>) {
          TVX_TRY_ASSIGN(auto dr, domain_and_range(s.common));
          return ResolvedScale{scale::make_pow_scale(dr.first, dr.second, s.common.clamp, s.exponent)};
        } else if constexpr (std::is_same_v<T, Sqrt>) {
          TVX_TRY_ASSIGN(auto dr, domain_and_range(s.common));
          return ResolvedScale{scale::make_pow_scale(dr.first, dr.second, s.common.clamp, 0.5)};
        } else if constexpr (std::is_same_v<T, Ordinal>) {
          TVX_TRY_ASSIGN(auto cats, categories(s.domain));
          Range r;
          if (s.range)
            for (const auto& e : *s.range)
              if (const double* d = std::get_if<double>(&e)) r.push_back(*d);
          r = r.empty() ? o.categorical() : o.given(r);
          return ordinal_scale(scale::make_ordinal_scale(cats, r, s.padding));
        } else if constexpr (std::is_same_v<T, Band>) {
          TVX_TRY_ASSIGN(auto cats, categories(s.domain));
          const ResolvedScale::Bands b{s.padding_inner.value_or(s.padding), s.padding_outer.value_or(s.padding),
                                       s.align, false};
          TVX_TRY(check_bands(p.channel, b, false));
          ResolvedScale r = ordinal_scale(
              scale::make_ordinal_scale(cats, band_range(o.categorical(), cats.size(), b), b.inner));
          r.bands = b;
          return r;
        } else if constexpr (std::is_same_v<T, Point>) {
          TVX_TRY_ASSIGN(auto cats, categories(s.domain));
          // Points fill the range evenly, padding steps from each end, as the PointScale class
          // places them: no room is left over for `align` to place.
          ResolvedScale::Bands b{1, s.padding, s.align, s.reverse};
          TVX_TRY(check_bands(p.channel, b, true));
          b.align = 0.5;
          // (the default padding places points as categories are placed without a request)
          if (s.padding == 0.5 && !s.reverse)
            return ordinal_scale(scale::make_ordinal_scale(cats, o.categorical(), s.padding));
          ResolvedScale r =
              ordinal_scale(scale::make_ordinal_scale(cats, band_range(o.categorical(), cats.size(), b), s.padding));
          r.bands = b;
          return r;
        } else if constexpr (std::is_same_v<T, Sequential> || std::is_same_v<T, Diverging> ||
                             std::is_same_v<T, Quantize>) {
          return own_or_extent(s.domain);
        } else {  // bin-ordinal
          return own_or_extent(std::nullopt);
        }
      },
      *request);
}

// Whether a request names a continuous kind of scale (linear, with or without its type; log,
// power, square root, symlog, time).
bool continuous_request(const spec::ScaleSpec& s) {
  using namespace spec::scale;
  return std::holds_alternative<Linear>(s) || std::holds_alternative<Log>(s) || std::holds_alternative<Time>(s) ||
         std::holds_alternative<Symlog>(s) || std::holds_alternative<Pow>(s) || std::holds_alternative<Sqrt>(s) ||
         std::holds_alternative<Utc>(s);
}

// Whether a value channel's values are categories: an ordinal request's, or those of a column
// of texts (of any key type that is no number) not typed as numbers or instants, or of numbers
// of a categorical type without a request of a continuous kind. (Durations are no categories:
// they are refused as numbers.)
bool value_channel_categories(const spec::EncodingSpec& ch, const arrow::DataType& type) {
  if (!arrow::has_value_text(type) || type.id == arrow::TypeId::Duration) return false;
  // (a request without a type is the channel's own kind: the type and column decide)
  if (const auto* o = ch.scale ? std::get_if<spec::scale::Ordinal>(&*ch.scale) : nullptr; o && !o->untyped) return true;
  const spec::FieldType ft = ch.type ? *ch.type : measurement_type(type);
  if (!arrow::reads_as_f64(type)) return !ch.type || !is_continuous_type(ft);
  return !is_continuous_type(ft) && !(ch.scale && continuous_request(*ch.scale));
}

// The instant of each category of a column of dates or timestamps (that of its first row).
std::shared_ptr<const std::unordered_map<std::string, double>> category_instants(const arrow::RecordBatch& batch,
                                                                                const std::string& field) {
  const auto col = batch.column_by_name(field);
  if (!col || !arrow::is_calendar_time(col->type.id)) return nullptr;
  const arrow::CategoryCodes codes = arrow::category_codes_of_column(col);
  auto ms = arrow::column_as_f64(batch, field);
  if (!ms.ok()) return nullptr;
  auto out = std::make_shared<std::unordered_map<std::string, double>>();
  for (std::size_t i = 0; i < codes.size() && out->size() < codes.labels.size(); ++i)
    if (const std::int32_t k = codes.codes[i]; k != arrow::CategoryCodes::kNull && ms.value()[i])
      out->emplace(codes.labels[static_cast<std::size_t>(k)], *ms.value()[i]);
  return out;
}

RenderResult<ResolvedScale> build_position_scale(const PositionArgs& p) {
  TVX_TRY_ASSIGN(ResolvedScale s, position_scale_of(p));
  if (s.is_ordinal())
    if (auto found = find_field_column(p.spec->field, *p.batch, *p.outputs))
      s.category_instants = category_instants(*found->batch, p.spec->field);
  return s;
}

RenderResult<std::optional<ResolvedScale>> resolve_value_scale(const spec::EncodingSlot& ch,
                                                               const arrow::RecordBatch& batch, const char* context,
                                                               std::pair<double, double> theme_range,
                                                               bool categories, bool clamp, bool nice) {
  if (!ch) return std::optional<ResolvedScale>{};
  auto col = batch.column_by_name(ch->field);
  if (!col) return err(unknown_column(ch->field));
  const Range theme_r{theme_range.first, theme_range.second};
  // Categories (of a size or an opacity): their values in their order along the range, as the
  // ordinal scale class places them; a row without one has none there.
  if (categories && value_channel_categories(*ch, col->type)) {
    const auto* ord = ch->scale ? std::get_if<spec::scale::Ordinal>(&*ch->scale) : nullptr;
    std::vector<std::string> cats;
    if (ord && ord->domain && !ord->domain->empty()) {
      cats = *ord->domain;
    } else {
      auto d = arrow::column_distinct_strings(batch, ch->field);
      if (!d.ok()) return err(from_column_error(d.error()));
      cats = std::move(d.value());
    }
    Range r;
    if (ord && ord->range)
      for (const auto& e : *ord->range)
        if (const double* d = std::get_if<double>(&e)) r.push_back(*d);
    if (r.size() < 2) r = theme_r;
    return std::optional<ResolvedScale>{ordinal_scale(scale::make_ordinal_scale(cats, r, ord ? ord->padding : 0))};
  }
  auto ext = arrow::array_numeric_extent(*col);
  if (!ext.ok() && arrow::is_text(col->type) && std::string_view(context) == "opacity")
    // (an opacity of numbers alone over texts: its place, and the ways to draw the chart)
    return err(context_error("channel opacity", "column '" + json::echo_cut(ch->field) + "' holds texts (" +
                                                    arrow::type_text(col->type) +
                                                    "), and opacity reads numbers, not categories: name a column of "
                                                    "numbers, or give every mark one opacity, as "
                                                    "mark_style={\"opacity\": 0.5}"));
  if (!ext.ok())
    return err(RenderError{
        error_kind::UnsupportedDtype{ch->field, arrow::type_text(col->type) + arrow::cast_hint(col->type), context}});
  // A request of a continuous kind over its own domain and range (else the column's extent and
  // the theme's range); any other request is not read here (the warning names it).
  const spec::ScaleSpec* request = ch->scale && continuous_request(*ch->scale) ? &*ch->scale : nullptr;
  const spec::ScaleCommon* common = request ? std::visit(
      [](const auto& k) -> const spec::ScaleCommon* {
        if constexpr (requires { k.common; }) return &k.common;
        else return nullptr;
      }, *request) : nullptr;
  Range d{ext.value().first, ext.value().second};
  const bool from_data = !(common && common->domain && common->domain->size() >= 2);
  if (!from_data) d = *common->domain;
  const Range r = common && common->range && common->range->size() >= 2 ? *common->range : theme_r;
  // (the channel's own scale nices a domain the data give; a request nices its own too)
  const bool requested_nice = request && std::visit(
      [](const auto& k) {
        if constexpr (requires { k.nice; }) return k.nice;
        else return false;
      }, *request);
  nice = requested_nice || (nice && from_data);
  if (const auto* l = request ? std::get_if<spec::scale::Linear>(request) : nullptr; l && l->zero) {
    if (d[0] > 0) d[0] = 0;
    if (d[1] < 0) d[1] = 0;
  }
  ResolvedScale out = unit_linear(0, 1);
  if (const auto* l = request ? std::get_if<spec::scale::Log>(request) : nullptr) {
    if (from_data && d[0] <= 0 && d[1] > 0) d[0] = smallest_positive(*col).value_or(d[0]);
    out.v = log_scale(d, r, l->base, clamp, nice);
  } else if (request && (std::holds_alternative<spec::scale::Pow>(*request) ||
                         std::holds_alternative<spec::scale::Sqrt>(*request))) {
    if (nice) std::tie(d[0], d[1]) = scale::nice_linear_domain(d[0], d[1]);
    const auto* p = std::get_if<spec::scale::Pow>(request);
    out.v = scale::make_pow_scale(d, r, clamp, p ? p->exponent : 0.5);
  } else if (const auto* y = request ? std::get_if<spec::scale::Symlog>(request) : nullptr) {
    out.v = symlog_scale(d, r, y->constant, clamp, nice);
  } else {  // linear, and the milliseconds of instants
    out.v = scale::make_linear_scale(d, r, clamp, nice);
  }
  return std::optional<ResolvedScale>{std::move(out)};
}

RenderResult<std::optional<ResolvedShapeScale>> resolve_shape_scale(const spec::Encoding& enc,
                                                                    const arrow::RecordBatch& batch,
                                                                    std::vector<RenderWarning>& warnings,
                                                                    const arrow::RecordBatch* category_order) {
  if (!enc.shape) return std::optional<ResolvedShapeScale>{};
  auto d = arrow::column_distinct_strings(batch, enc.shape->field);
  if (!d.ok()) return err(from_column_error(d.error()));
  ResolvedShapeScale s;
  s.domain = std::move(d.value());
  if (category_order) follow_category_order(s.domain, *category_order, enc.shape->field);
  // Rows without a value are a category of their own, listed last as "null" (as the colour
  // channel lists them), unless a category of that text exists already.
  if (const auto col = batch.column_by_name(enc.shape->field);
      col && (col->null_count > 0 || (col->type.id == arrow::TypeId::Null && col->length > 0)) &&
      std::find(s.domain.begin(), s.domain.end(), arrow::kNullCategory) == s.domain.end())
    s.domain.emplace_back(arrow::kNullCategory);
  for (std::size_t i = 0; i < s.domain.size(); ++i) s.shapes.push_back(nth_shape(i));
  s.index = CategoryIndex(s.domain);
  if (s.domain.size() > kShapePalette)
    warnings.push_back(RenderWarning{warning_kind::ShapePaletteOverflowed{
        static_cast<std::uint32_t>(std::min<std::size_t>(s.domain.size(), UINT32_MAX))}});
  return std::optional<ResolvedShapeScale>{std::move(s)};
}

RenderResult<std::optional<ResolvedDashScale>> resolve_dash_scale(const spec::Encoding& enc,
                                                                  const arrow::RecordBatch& batch,
                                                                  std::vector<RenderWarning>& warnings,
                                                                  const arrow::RecordBatch* category_order) {
  if (!enc.stroke_dash) return std::optional<ResolvedDashScale>{};
  const auto col = batch.column_by_name(enc.stroke_dash->field);
  if (!col) return std::optional<ResolvedDashScale>{};
  // (numbers are dash codes, each drawn in its code's pattern, where those patterns tell the
  // values apart and no nominal or ordinal type says they are categories; else categories)
  const std::optional<spec::FieldType>& type = enc.stroke_dash->type;
  const bool categories = type && (*type == spec::FieldType::Nominal || *type == spec::FieldType::Ordinal);
  ResolvedDashScale s;
  if (col->type.id != arrow::TypeId::Null) {
    auto d = arrow::column_distinct_strings(batch, enc.stroke_dash->field);
    if (!d.ok()) return err(from_column_error(d.error()));
    s.domain = std::move(d.value());
    if (category_order) follow_category_order(s.domain, *category_order, enc.stroke_dash->field);
  }
  // Rows without a value are a category of their own, listed last as "null".
  if ((col->null_count > 0 || (col->type.id == arrow::TypeId::Null && col->length > 0)) &&
      std::find(s.domain.begin(), s.domain.end(), arrow::kNullCategory) == s.domain.end())
    s.domain.emplace_back(arrow::kNullCategory);
  if (arrow::is_numeric(col->type.id) && !categories) {
    std::vector<std::vector<double>> codes;
    for (const std::string& label : s.domain) {
      // (rows without a value: solid, as a code of none)
      const std::optional<double> v = label == arrow::kNullCategory ? 0.0 : layout::parse_float_label(label);
      if (!v || !std::isfinite(*v)) break;
      std::vector<double> p = dash_pattern(*v).value_or(std::vector<double>{});
      if (std::find(codes.begin(), codes.end(), p) != codes.end()) break;
      codes.push_back(std::move(p));
    }
    if (codes.size() == s.domain.size()) {
      s.patterns = std::move(codes);
      s.codes = true;
      s.index = CategoryIndex(s.domain);
      return std::optional<ResolvedDashScale>{std::move(s)};
    }
  }
  const std::vector<std::vector<double>>& kPatterns = dash_palette();
  for (std::size_t i = 0; i < s.domain.size(); ++i) s.patterns.push_back(kPatterns[i % kPatterns.size()]);
  s.index = CategoryIndex(s.domain);
  if (s.domain.size() > kPatterns.size())
    warnings.push_back(RenderWarning{warning_kind::DashPaletteOverflowed{
        static_cast<std::uint32_t>(std::min<std::size_t>(s.domain.size(), UINT32_MAX))}});
  return std::optional<ResolvedDashScale>{std::move(s)};
}

// The colormap the mark style of the chart's polygons names (the first polygon layer's), if any.
std::optional<std::string> polygon_cmap(const spec::ChartSpec& chart) {
  auto cmap = [](const std::optional<spec::MarkKwargsSpec>& style) {
    return style ? style->cmap : std::optional<std::string>{};
  };
  if (!chart.layers || chart.layers->empty())
    return chart.mark == spec::MarkType::Polygon ? cmap(chart.mark_style) : std::nullopt;
  for (const spec::Layer& l : *chart.layers)
    if (l.mark == spec::MarkType::Polygon) return cmap(l.mark_style ? l.mark_style : chart.mark_style);
  return std::nullopt;
}

// The value channels (colour, size, shape, dash, opacity), in that order, each over `batch`.
Status<RenderError> resolve_value_channels(ResolvedScales& out, const spec::ChartSpec& chart,
                                           const arrow::RecordBatch& batch, const NamedOutputs& outputs,
                                           const layout::ThemeInputs& theme,
                                           const arrow::RecordBatch* category_order) {
  for (spec::EncodingSlot spec::Encoding::*member : kValueChannels)
    TVX_TRY(resolve_value_channel(out, member, chart, batch, outputs, theme, category_order));
  return ok();
}

// The axes along which bars and areas are drawn from the value 0: a bar without its own base
// on its value axis (no x2/y2 there), an area without y2 (along x under a flip). The length of such a mark is read
// from 0, so the scale of that axis must reach 0.
struct ZeroAxes {
  bool x = false, y = false;
};

void note_zero_axes(ZeroAxes& z, spec::MarkType mark, const spec::Encoding& e, bool x_ordinal, bool y_ordinal,
                    bool flip) {
  if (mark == spec::MarkType::Bar) {
    if (x_ordinal) z.y = z.y || !e.y2;
    else if (y_ordinal) z.x = z.x || !e.x2;
    else if (!e.x2 && (e.y2 || flip)) z.x = true;  // horizontal interval bars, flipped bars
    else z.y = true;                     // vertical bars over a continuous x, histograms
  } else if (mark == spec::MarkType::Rule && e.x && e.y && !e.x2 && !e.y2 && !(x_ordinal && y_ordinal)) {
    // (a stick from 0 to its value)
    if (y_ordinal || (!x_ordinal && flip)) z.x = true;
    else z.y = true;
  } else if (mark == spec::MarkType::Area && !e.y2) {
    if (flip && !x_ordinal) z.x = z.x || !e.x2;  // a flipped area lies along x, on its x2 when it has one
    else if (!y_ordinal) z.y = true;
  }
}

// Whether the chart lays its marks on a plane of x and y (cartesian, flipped or fixed), where
// bars and areas reach 0 and computed widths are measured.
bool on_a_plane(const spec::ChartSpec& chart) {
  return !chart.coord || std::holds_alternative<spec::coord::Cartesian>(*chart.coord) ||
         std::holds_alternative<spec::coord::Flip>(*chart.coord) ||
         std::holds_alternative<spec::coord::Fixed>(*chart.coord);
}

ZeroAxes zero_axes(const spec::ChartSpec& chart, const ResolvedScales& s) {
  ZeroAxes z;
  if (!on_a_plane(chart)) return z;
  const bool xo = s.x.is_ordinal(), yo = s.y.is_ordinal();
  const bool flip = chart.coord && std::holds_alternative<spec::coord::Flip>(*chart.coord);
  if (chart.layers && !chart.layers->empty()) {
    for (const auto& l : *chart.layers) note_zero_axes(z, l.mark, l.encoding, xo, yo, flip);
  } else {
    note_zero_axes(z, chart.mark, chart.encoding, xo, yo, flip);
  }
  return z;
}

// The axis along which bars of a computed width are centred on their values: x for bars over
// a continuous x, y for such bars laid horizontally (under a flip); none otherwise.
struct WidthAxes {
  bool x = false, y = false;
};

WidthAxes width_axes(const spec::ChartSpec& chart, const ResolvedScales& s) {
  WidthAxes w;
  if (!on_a_plane(chart)) return w;
  if (s.x.is_ordinal() || s.y.is_ordinal()) return w;
  const bool flip = chart.coord && std::holds_alternative<spec::coord::Flip>(*chart.coord);
  auto note = [&](spec::MarkType mark, const spec::Encoding& e) {
    if (mark != spec::MarkType::Bar || e.x2 || e.y2) return;
    (flip ? w.y : w.x) = true;
  };
  if (chart.layers && !chart.layers->empty()) {
    for (const auto& l : *chart.layers) note(l.mark, l.encoding);
  } else {
    note(chart.mark, chart.encoding);
  }
  return w;
}

// The axes along which rect cells stand on a continuous scale (a rect without x2 and y2, or
// without the second end on one axis where the other has its own on a continuous scale): each
// cell is a step of the data wide, centred on its value (on a plane, or around a polar centre,
// where the outer cells keep within the circle).
WidthAxes cell_axes(const spec::ChartSpec& chart, const ResolvedScales& s) {
  WidthAxes w;
  if (!on_a_plane(chart) && !(chart.coord && std::holds_alternative<spec::coord::Polar>(*chart.coord))) return w;
  auto note = [&](spec::MarkType mark, const spec::Encoding& e) {
    if (mark != spec::MarkType::Rect) return;
    const bool cells = !e.x2 && !e.y2;
    w.x = w.x || (e.x && !e.x2 && !s.x.is_ordinal() && (cells || (e.y2 && !s.y.is_ordinal())));
    w.y = w.y || (e.y && !e.y2 && !s.y.is_ordinal() && (cells || (e.x2 && !s.x.is_ordinal())));
  };
  if (chart.layers && !chart.layers->empty()) {
    for (const auto& l : *chart.layers) note(l.mark, l.encoding);
  } else {
    note(chart.mark, chart.encoding);
  }
  return w;
}

// The domain of a linear or time scale taken from the data (the channel requests no domain),
// else none.
scale::Pair* data_domain(ResolvedScale& s, const spec::EncodingSlot& ch) {
  if (!ch) return nullptr;
  if (ch->scale) {
    const bool domain_given = std::visit(
        [](const auto& r) {
          if constexpr (requires { r.common; }) return r.common.domain && r.common.domain->size() >= 2;
          else return true;
        },
        *ch->scale);
    if (domain_given) return nullptr;
  }
  if (auto* l = std::get_if<scale::LinearScale>(&s.v)) return &l->domain;
  if (auto* t = std::get_if<scale::TimeScale>(&s.v)) return &t->domain;
  return nullptr;
}

// A domain widened to reach [lo, hi], whichever way it runs.
void widen_to(scale::Pair& d, double lo, double hi) {
  auto& [a, b] = d;
  if (a <= b) {
    a = std::min(a, lo);
    b = std::max(b, hi);
  } else {
    a = std::max(a, hi);
    b = std::min(b, lo);
  }
}

// The smallest gap between two of sorted values (infinite for fewer than two distinct values).
double smallest_gap(const std::vector<double>& sorted) {
  double gap = INFINITY;
  for (std::size_t i = 1; i < sorted.size(); ++i)
    if (sorted[i] > sorted[i - 1]) gap = std::min(gap, sorted[i] - sorted[i - 1]);
  return gap;
}

// Half the width of bars of a computed width centred on sorted values: 0.4 of the smallest gap
// between two of them (infinite for fewer than two distinct values).
double half_bar_width(const std::vector<double>& sorted) { return 0.4 * smallest_gap(sorted); }

// Half the width of rect cells centred on sorted values: half a step of the data.
double half_cell_width(const std::vector<double>& sorted) { return 0.5 * smallest_gap(sorted); }

// A continuous scale taken from the data widened so that marks of a width computed from its
// values and centred on them keep their whole width: by half that width (`half_width` of the
// sorted values: a bar's, or half a rect cell's step) beyond the first and last values.
void take_in_bar_width(ResolvedScale& s, const spec::EncodingSlot& ch, const arrow::RecordBatch& batch,
                       const NamedOutputs& outputs, double (*half_width)(const std::vector<double>&) = half_bar_width) {
  scale::Pair* d = data_domain(s, ch);
  if (!d) return;
  auto found = find_field_column(ch->field, batch, outputs);
  if (!found) return;
  auto read = arrow::column_as_f64(*found->batch, ch->field);
  if (!read.ok()) return;
  std::vector<double> v;
  for (const auto& x : read.value())
    if (x && std::isfinite(*x)) v.push_back(*x);
  std::sort(v.begin(), v.end());
  const double half = half_width(v);
  if (!std::isfinite(half)) return;
  widen_to(*d, v.front() - half, v.back() + half);
}

// Rows that a dodge or a jitter moves along a continuous position axis taken from the data
// stay on it: the domain reaches the moved positions (and, for dodged bars of a computed width,
// half the width such a bar is drawn at: 0.4 of the smallest gap between moved positions).
// Positions that stay within the domain leave it as it is.
void take_in_moved_positions(ResolvedScales& out, const spec::ChartSpec& chart, const arrow::RecordBatch& batch,
                             const NamedOutputs& outputs, bool flip) {
  auto one = [&](spec::MarkType mark, const spec::Encoding& e, const std::optional<spec::PositionAdjust>& position) {
    if (!position) return;
    const bool dodge = std::holds_alternative<spec::position::Dodge>(*position);
    if (!dodge && !std::holds_alternative<spec::position::Jitter>(*position)) return;
    for (const bool on_x : {true, false}) {
      const spec::EncodingSlot& ch = on_x ? e.x : e.y;
      scale::Pair* d = data_domain(on_x ? out.x : out.y, ch);
      if (!d) continue;
      auto found = find_field_column(ch->field, batch, outputs);
      if (!found) continue;
      auto moved = apply_position_adjust(*found->batch, position, out, e, flip);
      if (!moved.ok()) continue;
      auto read = arrow::column_as_f64(moved.value(), ch->field);
      if (!read.ok()) continue;
      std::vector<double> v;
      for (const auto& x : read.value())
        if (x && std::isfinite(*x)) v.push_back(*x);
      if (v.empty()) continue;
      std::sort(v.begin(), v.end());
      double lo = v.front(), hi = v.back();
      if (dodge && mark == spec::MarkType::Bar && !e.x2 && !e.y2 && on_x != flip)
        if (const double half = half_bar_width(v); std::isfinite(half)) lo -= half, hi += half;
      widen_to(*d, lo, hi);
    }
  };
  if (chart.layers && !chart.layers->empty()) {
    for (const spec::Layer& l : *chart.layers) one(l.mark, l.encoding, l.position ? l.position : chart.position);
  } else {
    one(chart.mark, chart.encoding, chart.position);
  }
}

// A value scale taken from the data (no scale request on the channel) widened to reach 0.
// Requested scales keep their own domain: a linear request reaches 0 only with "zero": true.
void take_in_zero(ResolvedScale& s, const spec::EncodingSlot& ch) {
  if (!ch) return;
  // (a request without a kind and without a domain is the channel's own scale)
  const auto* untyped = ch->scale ? std::get_if<spec::scale::Linear>(&*ch->scale) : nullptr;
  const auto* of_texts = ch->scale ? std::get_if<spec::scale::Ordinal>(&*ch->scale) : nullptr;
  if (ch->scale && !(untyped && untyped->untyped && !(untyped->common.domain && untyped->common.domain->size() >= 2)) &&
      !(of_texts && of_texts->untyped))
    return;
  auto* l = std::get_if<scale::LinearScale>(&s.v);
  if (!l) return;
  auto& [a, b] = l->domain;
  if (a <= b) {
    a = std::min(a, 0.0);
    b = std::max(b, 0.0);
  } else {
    a = std::max(a, 0.0);
    b = std::min(b, 0.0);
  }
}

}  // namespace

// The colormap of a polygon layer's style is the colour scale's scheme when the channel names
// none: the polygons and the colour bar show the colours asked for.
Status<RenderError> resolve_value_channel(ResolvedScales& out, spec::EncodingSlot spec::Encoding::*member,
                                          const spec::ChartSpec& chart, const arrow::RecordBatch& batch,
                                          const NamedOutputs& outputs, const layout::ThemeInputs& theme,
                                          const arrow::RecordBatch* category_order) {
  const spec::Encoding& e = chart.encoding;
  // (of the temporal type, or of a date or timestamp column when the data decide)
  auto instants = [&](const spec::EncodingSlot& ch) -> std::optional<scale::TimeUnit> {
    if (!ch) return std::nullopt;
    const auto found = find_field_column(ch->field, batch, outputs);
    const bool temporal = ch->type ? *ch->type == spec::FieldType::Temporal
                                   : found && measurement_type(found->column->type) == spec::FieldType::Temporal;
    if (!temporal) return std::nullopt;
    return found ? finest_time_unit(*found->column) : scale::TimeUnit::Millisecond;
  };
  // (numbers whose every value is whole: an integer column, or counts)
  auto whole = [&](const spec::EncodingSlot& ch) {
    const auto found = ch ? find_field_column(ch->field, batch, outputs) : std::nullopt;
    return found && arrow::array_holds_whole_numbers(*found->column);
  };
  if (member == &spec::Encoding::color) {
    TVX_TRY_ASSIGN(out.color,
                   resolve_color_scale(e, batch, outputs, theme, chart.mark == spec::MarkType::Area,
                                       chart.coord && std::holds_alternative<spec::coord::Flip>(*chart.coord),
                                       out.warnings, polygon_cmap(chart), category_order));
    if (out.color && out.color->is_continuous()) {
      out.color_times = instants(e.color);
      out.color_whole = !out.color_times && whole(e.color);
    }
  } else if (member == &spec::Encoding::size) {
    TVX_TRY_ASSIGN(out.size, resolve_value_scale(e.size, batch, "size", theme.size_range, true, true, true));
    if (out.size) {
      out.size_times = instants(e.size);
      out.size_whole = !out.size_times && whole(e.size);
      if (auto col = batch.column_by_name(e.size->field))
        if (auto ext = arrow::array_numeric_extent(*col); ext.ok() && ext.value().first <= ext.value().second)
          out.size_extent = ext.value();
    }
  } else if (member == &spec::Encoding::shape) {
    TVX_TRY_ASSIGN(out.shape, resolve_shape_scale(e, batch, out.warnings, category_order));
  } else if (member == &spec::Encoding::stroke_dash) {
    TVX_TRY_ASSIGN(out.dash, resolve_dash_scale(e, batch, out.warnings, category_order));
  } else if (member == &spec::Encoding::opacity) {
    TVX_TRY_ASSIGN(out.opacity,
                   resolve_value_scale(e.opacity, batch, "opacity", theme.opacity_range, true, true, false));
  } else if (member == &spec::Encoding::stroke_width && e.stroke_width) {
    // (a width below 0 or not finite draws the style's: no key of it)
    auto values = arrow::column_as_f64(batch, e.stroke_width->field);
    if (!values.ok()) return ok();
    std::vector<double> widths;
    for (const auto& v : values.value())
      if (v && std::isfinite(*v) && *v >= 0) widths.push_back(*v);
    std::sort(widths.begin(), widths.end());
    scale::drop_repeats(widths);
    if (widths.size() > kWidthKeys) {
      const ResolvedScale across{scale::make_linear_scale({widths.front(), widths.back()}, {0.0, 1.0}, false, false)};
      widths = across.tick_values(kWidthKeys - 1);
    }
    if (!widths.empty()) out.widths = std::move(widths);
  }
  return ok();
}

RenderResult<ResolvedScales> resolve_scales(const spec::ChartSpec& chart, const arrow::RecordBatch& batch,
                                            const NamedOutputs& outputs, const layout::ThemeInputs& theme,
                                            double x_start, double x_end, double y_top, double y_bottom,
                                            const arrow::RecordBatch* category_order, bool value_channels) {
  const spec::Encoding& e = chart.encoding;
  ResolvedScales out{std::nullopt,
                     std::nullopt,
                     std::nullopt,
                     std::nullopt,
                     unit_linear(x_start, x_end),
                     unit_linear(y_bottom, y_top),
                     std::nullopt,
                     std::nullopt,
                     {},
                     RangePlacement{false, false, 0},
                     RangePlacement{false, true, 0}};
  if (chart.mark == spec::MarkType::Geoshape) return out;

  const bool flip = chart.coord && std::holds_alternative<spec::coord::Flip>(*chart.coord);
  const SortContext sorts = sort_context(std::string(), batch, e, flip);
  PositionArgs base{'x', nullptr, nullptr, sorts.x_field, sorts.y_field, &batch, &outputs, &chart, 0, 0,
                    &out.warnings, &out.x_placement, category_order, &batch};
  // (a rect from x to x2 without y spans the plot's height, one from y to y2 without x its width)
  const bool span = chart.mark == spec::MarkType::Rect && ((e.x2 && !e.y && !e.y2) || (e.y2 && !e.x && !e.x2));
  const bool rule_or_tick = chart.mark == spec::MarkType::Rule || chart.mark == spec::MarkType::Tick || span;
  // The value axis (y, or x under flip or for bars laid along x) of a stacked layer spans the
  // stacked segments, from their bases to their ends.
  spec::EncodingSpec stack_base;
  stack_base.field = std::string(STACK_BASE_COLUMN);
  auto value_axis = [&](PositionArgs& p, const arrow::RecordBatch& stacked) {
    p.batch = &stacked;
    if (!p.second && stacked.column_by_name(STACK_BASE_COLUMN)) p.second = &stack_base;
  };
  if (rule_or_tick && (!e.x) != (!e.y)) {
    if (e.y) {
      TVX_TRY_ASSIGN(arrow::RecordBatch stacked, stack_for_scale_domain(chart, e.y->field, batch));
      PositionArgs p = base;
      p.channel = 'y';
      p.placed = &out.y_placement;
      p.spec = &*e.y;
      if (span) p.second = &*e.y2;
      if (!flip) value_axis(p, stacked);
      p.a = y_top;
      p.b = y_bottom;
      TVX_TRY_ASSIGN(out.y, build_position_scale(p));
    } else {
      TVX_TRY_ASSIGN(arrow::RecordBatch stacked, stack_for_scale_domain(chart, e.x->field, batch));
      PositionArgs p = base;
      p.spec = &*e.x;
      if (span) p.second = &*e.x2;
      if (flip) value_axis(p, stacked);
      p.a = x_start;
      p.b = x_end;
      TVX_TRY_ASSIGN(out.x, build_position_scale(p));
    }
    if (value_channels) TVX_TRY(resolve_value_channels(out, chart, batch, outputs, theme, category_order));
    out.x2_field = field_of(e.x2);
    out.y2_field = field_of(e.y2);
    return out;
  }
  // Arcs take their angles from the channel the polar system's theta names; a pie needs no
  // other: the one channel given is resolved alone, and a missing angle channel is named.
  if (chart.mark == spec::MarkType::Arc && (!e.x) != (!e.y)) {
    const auto* polar = chart.coord ? std::get_if<spec::coord::Polar>(&*chart.coord) : nullptr;
    const bool theta_y = polar ? polar->theta == spec::ThetaAxis::Y : false;
    if (!(theta_y ? e.y : e.x))
      return err(context_error("mark arc", std::string("channel '") + (theta_y ? "y" : "x") +
                                               "' gives the angles (coord theta '" + (theta_y ? "y" : "x") +
                                               "') and is not set; set it, or set theta to '" +
                                               (theta_y ? "x" : "y") + "'"));
    PositionArgs p = base;
    if (e.y) {
      p.channel = 'y';
      p.placed = &out.y_placement;
      p.spec = &*e.y;
      p.a = y_top;
      p.b = y_bottom;
      TVX_TRY_ASSIGN(out.y, build_position_scale(p));
    } else {
      p.spec = &*e.x;
      p.a = x_start;
      p.b = x_end;
      TVX_TRY_ASSIGN(out.x, build_position_scale(p));
    }
    if (value_channels) TVX_TRY(resolve_value_channels(out, chart, batch, outputs, theme, category_order));
    return out;
  }
  if (!e.x || !e.y) {
    // (which channels the mark needs, and the marks that take one position alone)
    const char* missing = !e.x ? "x" : "y";
    return err(context_error(
        missing, std::string("a ") + std::string(spec::mark_type_name(chart.mark)) +
                     " mark is placed by x and y, and " + missing + " is not given: name its column, as " + missing +
                     "=\"v\" (a rule or a tick takes x or y alone)"));
  }

  const bool value_x = stack_value_on_x(batch, e, flip);
  TVX_TRY_ASSIGN(arrow::RecordBatch stacked, stack_for_scale_domain(chart, (value_x ? e.x : e.y)->field, batch));
  {
    PositionArgs p = base;
    p.spec = &*e.x;
    p.second = e.x2 ? &*e.x2 : nullptr;
    if (value_x) value_axis(p, stacked);
    p.a = x_start;
    p.b = x_end;
    TVX_TRY_ASSIGN(out.x, build_position_scale(p));
  }
  {
    PositionArgs p = base;
    p.channel = 'y';
    p.placed = &out.y_placement;
    p.spec = &*e.y;
    p.second = e.y2 ? &*e.y2 : nullptr;
    if (!value_x) value_axis(p, stacked);
    p.a = y_top;
    p.b = y_bottom;
    TVX_TRY_ASSIGN(out.y, build_position_scale(p));
  }
  const ZeroAxes zero = zero_axes(chart, out);
  if (zero.x) take_in_zero(out.x, e.x);
  if (zero.y) take_in_zero(out.y, e.y);
  const WidthAxes width = width_axes(chart, out);
  if (width.x) take_in_bar_width(out.x, e.x, batch, outputs);
  if (width.y) take_in_bar_width(out.y, e.y, batch, outputs);
  const WidthAxes cells = cell_axes(chart, out);
  if (cells.x) take_in_bar_width(out.x, e.x, batch, outputs, half_cell_width);
  if (cells.y) take_in_bar_width(out.y, e.y, batch, outputs, half_cell_width);
  take_in_moved_positions(out, chart, batch, outputs, flip);

  // Coordinate-system domains (cartesian and fixed only).
  // (each end a number, or a date's instant)
  std::optional<std::pair<double, double>> x_given, y_given;
  const std::optional<std::pair<double, double>>* xd = nullptr;
  const std::optional<std::pair<double, double>>* yd = nullptr;
  bool expand = true;
  if (chart.coord) {
    if (const auto* c = std::get_if<spec::coord::Cartesian>(&*chart.coord)) {
      x_given = spec::domain_numbers(c->x_domain), y_given = spec::domain_numbers(c->y_domain);
      xd = &x_given;
      yd = &y_given;
      expand = c->expand;
    } else if (const auto* f = std::get_if<spec::coord::Fixed>(&*chart.coord)) {
      x_given = spec::domain_numbers(f->x_domain), y_given = spec::domain_numbers(f->y_domain);
      xd = &x_given;
      yd = &y_given;
      expand = f->expand;
    }
  }
  if (xd) {
    // A domain given here spans the extent, drawn in at both ends unless `expand` is off;
    // with `expand` off, a linear scale of the data spans the whole extent as well.
    auto coordinate_domain = [expand](ResolvedScale& s, RangePlacement& placed,
                                      const std::optional<std::pair<double, double>>& domain, bool upward, double a,
                                      double b) {
      if (domain && std::holds_alternative<scale::TimeScale>(s.v)) {
        // (an axis of times keeps its kind over the domain given, and the unit of its instants)
        placed = RangePlacement{false, upward, expand ? 0.05 : 0.0};
        const scale::TimeUnit unit = s.time_unit;
        s = ResolvedScale{scale::make_time_scale({domain->first, domain->second}, placed_range(placed, a, b),
                                                 false, false)};
        s.time_unit = unit;
      } else if (domain) {
        placed = RangePlacement{false, upward, expand ? 0.05 : 0.0};
        s = ResolvedScale{scale::make_linear_scale({domain->first, domain->second}, placed_range(placed, a, b),
                                                   false, false)};
      } else if (!expand && std::holds_alternative<scale::LinearScale>(s.v)) {
        placed = RangePlacement{false, upward, 0};
        place_range(s, placed, a, b);
      }
    };
    coordinate_domain(out.x, out.x_placement, *xd, false, x_start, x_end);
    coordinate_domain(out.y, out.y_placement, *yd, true, y_top, y_bottom);
  }

  if (value_channels) TVX_TRY(resolve_value_channels(out, chart, batch, outputs, theme, category_order));
  out.x2_field = field_of(e.x2);
  out.y2_field = field_of(e.y2);
  return out;
}

std::optional<std::string> chart_polygon_cmap(const spec::ChartSpec& chart) { return polygon_cmap(chart); }

}  // namespace tvx::render
