// The colour channel: a continuous scheme over a numeric domain (evenly, or along a log, power
// or symlog curve), numbers in bins of a colour each, or a categorical palette.
#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

#include "arrow/categories.hpp"
#include "arrow/columns.hpp"
#include "color/palette.hpp"
#include "json/read.hpp"
#include "render/scale_resolve/measure.hpp"
#include "render/scale_resolve/resolve.hpp"
#include "scale/nice_ticks.hpp"

namespace tvx::render {

namespace {

// Numbers, and dates and timestamps (read as epoch milliseconds).
bool numeric_colour_type(arrow::TypeId id) { return arrow::is_numeric(id) || arrow::is_calendar_time(id); }

// The domain the colour scale request gives, whatever its kind: its first and last numbers.
std::optional<std::pair<double, double>> requested_domain(const spec::EncodingSpec& ch) {
  if (!ch.scale) return std::nullopt;
  const std::optional<std::vector<double>>* d = std::visit(
      [](const auto& s) -> const std::optional<std::vector<double>>* {
        using T = std::decay_t<decltype(s)>;
        if constexpr (requires { s.common; }) {
          return &s.common.domain;
        } else if constexpr (std::is_same_v<T, spec::scale::Sequential> ||
                             std::is_same_v<T, spec::scale::Diverging> || std::is_same_v<T, spec::scale::Quantize>) {
          return &s.domain;
        } else {
          return nullptr;
        }
      },
      *ch.scale);
  if (!d || !*d || (*d)->size() < 2) return std::nullopt;
  return std::pair((*d)->front(), (*d)->back());
}

// The kind of colour a channel's scale request names: categories (ordinal, band, point), bins
// (a bin-ordinal scale with bins, a quantize scale with a range of colours) or none of its own.
enum class ColourKind : std::uint8_t { Type, Categories, Bins };

// The colours of a quantize request's range, when every entry is one.
std::optional<std::vector<Color>> quantize_colours(const spec::scale::Quantize& q) {
  if (!q.range || q.range->empty()) return std::nullopt;
  std::vector<Color> out;
  for (const std::string& t : *q.range) {
    auto c = color::parse_color(t);
    if (!c.ok()) return std::nullopt;
    out.push_back(c.value());
  }
  return out;
}

ColourKind colour_kind(const spec::EncodingSpec& ch) {
  if (!ch.scale) return ColourKind::Type;
  using namespace spec::scale;
  // (a request without a type is the channel's own kind: its type or data decide)
  if (const auto* o = std::get_if<Ordinal>(&*ch.scale); o && o->untyped) return ColourKind::Type;
  if (std::holds_alternative<Ordinal>(*ch.scale) || std::holds_alternative<Band>(*ch.scale) ||
      std::holds_alternative<Point>(*ch.scale))
    return ColourKind::Categories;
  if (const auto* b = std::get_if<BinOrdinal>(&*ch.scale); b && b->bins && !b->bins->empty()) return ColourKind::Bins;
  if (const auto* q = std::get_if<Quantize>(&*ch.scale); q && quantize_colours(*q)) return ColourKind::Bins;
  return ColourKind::Type;
}

// The palette a colour of categories names: its channel's scheme, else the scheme of its
// request without a type (the channel's own kind, for categories an ordinal scale's).
std::optional<std::string> palette_name(const spec::EncodingSpec& ch) {
  if (ch.scheme) return ch.scheme;
  if (!ch.scale) return std::nullopt;
  if (const auto* o = std::get_if<spec::scale::Ordinal>(&*ch.scale); o && o->untyped) return o->scheme;
  if (const auto* l = std::get_if<spec::scale::Linear>(&*ch.scale); l && l->untyped) return l->common.scheme;
  return std::nullopt;
}

// The categories an ordinal, band or point request lists, in its order.
const std::optional<std::vector<std::string>>* requested_categories(const spec::EncodingSpec& ch) {
  if (!ch.scale) return nullptr;
  return std::visit(
      [](const auto& s) -> const std::optional<std::vector<std::string>>* {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, spec::scale::Ordinal> || std::is_same_v<T, spec::scale::Band> ||
                      std::is_same_v<T, spec::scale::Point>)
          return &s.domain;
        else
          return nullptr;
      },
      *ch.scale);
}

// The curve of a log, power, square-root or symlog request.
std::optional<ColourCurve> curve_of(const spec::EncodingSpec& ch) {
  if (!ch.scale) return std::nullopt;
  using K = ColourCurve::Kind;
  if (const auto* l = std::get_if<spec::scale::Log>(&*ch.scale)) return ColourCurve{K::Log, l->base};
  if (const auto* p = std::get_if<spec::scale::Pow>(&*ch.scale)) return ColourCurve{K::Pow, p->exponent};
  if (std::holds_alternative<spec::scale::Sqrt>(*ch.scale)) return ColourCurve{K::Pow, 0.5};
  if (const auto* l = std::get_if<spec::scale::Symlog>(&*ch.scale)) return ColourCurve{K::Symlog, l->constant};
  return std::nullopt;
}

// A request's "zero" (a linear one's) and "nice" widen the domain as they widen a position's.
void zero_and_nice(const spec::EncodingSpec& ch, double& lo, double& hi) {
  if (!ch.scale) return;
  using namespace spec::scale;
  if (const auto* l = std::get_if<Linear>(&*ch.scale); l && l->zero) {
    if (lo > 0) lo = 0;
    if (hi < 0) hi = 0;
  }
  const bool nice = std::visit(
      [](const auto& s) {
        if constexpr (requires { s.nice; }) return s.nice;
        else return false;
      },
      *ch.scale);
  if (!nice || !(lo < hi)) return;
  if (const auto* l = std::get_if<Log>(&*ch.scale)) std::tie(lo, hi) = scale::nice_log_domain(lo, hi, l->base);
  else std::tie(lo, hi) = scale::nice_linear_domain(lo, hi);
}

// Numbers in the bins of a bin-ordinal request (a colour each, evenly along its scheme, else
// the channel's, else the theme's sequential one) or of a quantize request (its range's
// colours over its domain, else the data's).
ResolvedColorScale binned_colour(const spec::EncodingSpec& ch, const layout::ThemeInputs& theme, double lo, double hi) {
  BinnedColor b;
  b.lo = lo;
  b.hi = hi;
  if (const auto* q = std::get_if<spec::scale::Quantize>(&*ch.scale)) {
    scale::QuantizeScale s;
    if (q->domain && q->domain->size() >= 2) s.domain = {q->domain->front(), q->domain->back()};
    else s.domain = {lo, hi};
    s.range = *q->range;
    b.colours = *quantize_colours(*q);
    b.bins = std::move(s);
    return ResolvedColorScale{std::move(b)};
  }
  const auto& r = std::get<spec::scale::BinOrdinal>(*ch.scale);
  scale::BinOrdinalScale s;
  s.bins = *r.bins;
  // (the colour bar runs over every bin given, whatever part of them the data reach, and over
  // the data that lie past them, in the colours they take there)
  const auto [first, last] = std::minmax_element(s.bins.begin(), s.bins.end());
  if (std::isfinite(*first) && std::isfinite(*last) && *first < *last) {
    b.lo = std::fmin(b.lo, *first);
    b.hi = std::fmax(b.hi, *last);
  }
  const std::size_t n = scale::num_bins(s);
  const std::optional<std::string>& named = r.scheme ? r.scheme : ch.scheme;
  auto choice = color::choose_categorical_palette(named ? std::optional<std::string_view>(*named) : std::nullopt,
                                                 theme.sequential_scheme, n, theme.background_color);
  for (std::size_t i = 0; i < n; ++i) b.colours.push_back(choice.colors[i % choice.colors.size()]);
  b.bins = std::move(s);
  return ResolvedColorScale{std::move(b)};
}

}  // namespace

std::optional<color::ContinuousScheme> given_colour_ramp(const spec::EncodingSpec& ch) {
  const auto* o = ch.scale ? std::get_if<spec::scale::Ordinal>(&*ch.scale) : nullptr;
  if (!o || !o->untyped || !o->range || o->range->size() < 2) return std::nullopt;
  std::vector<Color> colours;
  for (const auto& e : *o->range) {
    const auto* text = std::get_if<std::string>(&e);
    if (!text) return std::nullopt;
    auto c = color::parse_color(*text);
    if (!c.ok()) return std::nullopt;
    colours.push_back(c.value());
  }
  return color::evenly_through(colours);
}

RenderResult<std::optional<ResolvedColorScale>> resolve_color_scale(const spec::Encoding& enc,
                                                                    const arrow::RecordBatch& batch,
                                                                    const NamedOutputs& outputs,
                                                                    const layout::ThemeInputs& theme,
                                                                    bool force_categorical, bool flip,
                                                                    std::vector<RenderWarning>& warnings,
                                                                    const std::optional<std::string>& style_cmap,
                                                                    const arrow::RecordBatch* category_order) {
  if (!enc.color) return std::optional<ResolvedColorScale>{};
  const spec::EncodingSpec& ch = *enc.color;
  auto found = find_field_column(ch.field, batch, outputs);
  if (!found) return err(unknown_column(ch.field));
  const arrow::DataType& type = found->column->type;
  spec::FieldType ft = ch.type ? *ch.type : measurement_type(type);
  // The scale's kind decides where it names one of its own: an ordinal, band or point scale
  // colours categories, a quantize or bin-ordinal one numbers in bins (when it gives them);
  // otherwise the type does.
  const ColourKind kind = colour_kind(ch);
  const bool continuous =
      kind == ColourKind::Categories ? false : kind == ColourKind::Bins ? numeric_colour_type(type.id)
                                                                        : is_continuous_type(ft);

  if (!force_categorical && continuous) {
    if (!numeric_colour_type(type.id))
      return err(RenderError{error_kind::EncodingTypeMismatch{
          "color", "numeric column for quantitative/temporal type", arrow::type_text(type) + arrow::cast_hint(type)}});
    double lo = 0, hi = 1;
    if (auto ext = arrow::array_numeric_extent(*found->column); ext.ok()) {
      auto [mn, mx] = ext.value();
      if (std::isfinite(mn) && std::isfinite(mx) && mn <= mx) {
        lo = mn;
        hi = mx;
      }
    }
    if (kind == ColourKind::Bins) return std::optional<ResolvedColorScale>{binned_colour(ch, theme, lo, hi)};
    const spec::scale::Sequential* seq = nullptr;
    const spec::scale::Diverging* div = nullptr;
    if (ch.scale) {
      seq = std::get_if<spec::scale::Sequential>(&*ch.scale);
      div = std::get_if<spec::scale::Diverging>(&*ch.scale);
    }
    if (auto own = requested_domain(ch)) {
      std::tie(lo, hi) = *own;
    } else if (const auto c = curve_of(ch); c && c->kind == ColourCurve::Kind::Log && lo <= 0 && hi > 0) {
      // (a log scale over the data's positive values: the others take the null colour)
      lo = smallest_positive(*found->column).value_or(lo);
    }
    zero_and_nice(ch, lo, hi);
    // (a log places values of one sign: over a domain that reaches 0 it is not drawn, and the
    // render names it)
    std::optional<ColourCurve> curve = curve_of(ch);
    if (curve && curve->kind == ColourCurve::Kind::Log && !(lo > 0 || hi < 0)) curve.reset();
    const bool crosses_zero = lo < 0 && 0 < hi;
    std::optional<color::Colormap> map;
    if (auto name = spec::colour_scheme_name(ch)) {
      // (a name of no continuous scheme draws the default scheme: a stored chart's that names
      // no scheme at all is warned of with its stray words, its constructor refuses it; a
      // palette's name is warned of as not read here)
      map = color::colormap_from_name(*name);
    } else if (style_cmap) {
      // (a colour map that names no scheme comes from a stored chart, whose render warns of it:
      // the chart's constructor refuses one; the theme's scheme then colours)
      map = color::colormap_from_name(*style_cmap);
    }
    // A continuous scheme named as the colour scheme (the theme's, or the chart configuration's
    // colour section) colours a continuous colour too.
    if (!map) map = color::colormap_from_name(theme.color_scheme);
    // A diverging scheme over values that cross zero has its neutral colour at zero: the theme's,
    // taken because they do, or one the chart names, unless the chart gives a scale of its own
    // (a diverging one naming no midpoint says nothing of it: it centres too).
    bool centre_on_zero = false;
    if (!map) {
      map = color::colormap_from_name(crosses_zero ? theme.diverging_scheme : theme.sequential_scheme);
      centre_on_zero = map && crosses_zero && !ch.scale;
      if (!map) map = color::Colormap::Viridis;
    } else if (crosses_zero && color::is_diverging(*map)) {
      centre_on_zero = !ch.scale || (div && !div->domain_mid && !(div->domain && div->domain->size() == 3));
    }
    color::ContinuousScheme scheme = color::ContinuousScheme::named(*map);
    if (seq && seq->reverse) scheme = scheme.reversed();
    std::optional<double> mid;
    if (div) {
      mid = div->domain_mid;
      if (!mid && div->domain && div->domain->size() == 3) mid = (*div->domain)[1];
    }
    // (every colour the scale gives a mark stands out from the page; colours the chart gives in
    // a range are drawn as given, along their ramp)
    SchemeStretch stretch;
    if (auto ramp = given_colour_ramp(ch)) scheme = std::move(*ramp);
    else stretch = color::scheme_stretch(scheme, color::is_diverging(*map), theme.background_color);
    std::optional<ResolvedColorScale> out;
    if (mid || centre_on_zero) out.emplace(DivergingColor{mid.value_or(0), std::move(scheme), lo, hi, !mid, stretch});
    else out.emplace(SequentialColor{std::move(scheme), lo, hi, curve, stretch});
    return out;
  }

  // Categorical: custom colours of an ordinal scale request, or a named palette. (A range with
  // a text that is no colour, and a scheme of no name, are a stored chart's stray words, which
  // its constructor refuses: the palette colours.)
  const spec::scale::Ordinal* ord = ch.scale ? std::get_if<spec::scale::Ordinal>(&*ch.scale) : nullptr;
  std::optional<std::vector<Color>> custom;
  if (ord && ord->range && !ord->range->empty()) {
    bool all_text = true;
    for (const auto& e : *ord->range) all_text = all_text && std::holds_alternative<std::string>(e);
    if (all_text) {
      std::vector<Color> colours;
      for (const auto& e : *ord->range) {
        auto c = color::parse_color(std::get<std::string>(e));
        if (!c.ok()) break;
        colours.push_back(c.value());
      }
      if (colours.size() == ord->range->size()) custom = std::move(colours);
    }
  }
  // A categorical colour takes a palette name, or a continuous scheme's (evenly spaced colours of it).
  std::vector<std::string> categories;
  // (the data's categories in their order)
  auto of_data = [&]() -> RenderResult<std::vector<std::string>> {
    auto d = arrow::column_distinct_strings(batch, ch.field);
    if (!d.ok()) return err(from_column_error(d.error()));
    if (category_order) follow_category_order(d.value(), *category_order, ch.field);
    return std::move(d.value());
  };
  // The data's categories a given domain lacks: after the domain's, each in a colour of its own.
  std::vector<std::string> outside;
  const auto* given = requested_categories(ch);
  if (given && *given && !(*given)->empty()) {
    categories = **given;
    if (type.id != arrow::TypeId::Null) {
      TVX_TRY_ASSIGN(outside, of_data());
      const CategoryIndex listed(categories);
      std::erase_if(outside, [&](const std::string& c) { return listed.find(c).has_value(); });
    }
  } else if (type.id == arrow::TypeId::Null) {
    // a column of nulls: no category but "null"
  } else {
    TVX_TRY_ASSIGN(categories, of_data());
  }
  apply_sort_spec(categories, ch.sort, sort_context(ch.field, batch, enc, flip), warnings);
  const std::size_t listed = categories.size();
  categories.insert(categories.end(), outside.begin(), outside.end());
  // Rows without a colour value are listed last, as "null", in the null colour (unless a
  // category of that text exists already).
  const arrow::ArrayData& column = *found->column;
  const bool nulls = (column.type.id == arrow::TypeId::Null && column.length > 0) || column.null_count > 0;
  const bool null_last =
      nulls && std::find(categories.begin(), categories.end(), arrow::kNullCategory) == categories.end();
  const std::size_t valued = categories.size();
  if (null_last) categories.emplace_back(arrow::kNullCategory);
  CategoryIndex index(categories);
  if (custom) {
    // (the range's colours for the domain's categories, in turn; those outside it take the
    // palette's colours that the range does not)
    if (!outside.empty()) {
      std::vector<Color> colours;
      colours.reserve(valued);
      for (std::size_t i = 0; i < listed; ++i) colours.push_back((*custom)[i % custom->size()]);
      const std::optional<std::string> named = palette_name(ch);
      const auto choice = color::choose_categorical_palette(
          named ? std::optional<std::string_view>(*named) : std::nullopt, theme.color_scheme, valued,
          theme.background_color);
      std::vector<Color> free;
      for (const Color& c : choice.colors)
        if (std::find(custom->begin(), custom->end(), c) == custom->end()) free.push_back(c);
      if (free.empty()) free = choice.colors;
      for (std::size_t i = 0; i < outside.size(); ++i) colours.push_back(free[i % free.size()]);
      custom = std::move(colours);
    }
    return std::optional<ResolvedColorScale>{
        ResolvedColorScale{CategoricalColor{std::move(categories), std::move(*custom), std::move(index), null_last}}};
  }
  const std::optional<std::string> named = palette_name(ch);
  auto choice = color::choose_categorical_palette(
      named ? std::optional<std::string_view>(*named) : std::nullopt, theme.color_scheme, valued,
      theme.background_color);
  if (choice.overflowed)
    warnings.push_back(RenderWarning{warning_kind::ColorPaletteOverflowed{
        static_cast<std::uint32_t>(std::min<std::size_t>(valued, UINT32_MAX))}});
  return std::optional<ResolvedColorScale>{ResolvedColorScale{
      CategoricalColor{std::move(categories), std::move(choice.colors), std::move(index), null_last}}};
}

}  // namespace tvx::render
