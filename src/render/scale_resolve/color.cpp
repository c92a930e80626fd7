// The colour channel: a continuous scheme over a numeric domain, or a categorical palette.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "arrow/categories.hpp"
#include "arrow/columns.hpp"
#include "color/palette.hpp"
#include "json/read.hpp"
#include "render/scale_resolve/measure.hpp"
#include "render/scale_resolve/resolve.hpp"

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

}  // namespace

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
  const bool continuous = is_continuous_type(ft);

  if (!force_categorical && continuous) {
    if (!numeric_colour_type(type.id))
      return err(RenderError{error_kind::EncodingTypeMismatch{
          "color", "numeric column for quantitative/temporal type", arrow::type_text(type)}});
    double lo = 0, hi = 1;
    if (auto ext = arrow::array_numeric_extent(*found->column); ext.ok()) {
      auto [mn, mx] = ext.value();
      if (std::isfinite(mn) && std::isfinite(mx) && mn <= mx) {
        lo = mn;
        hi = mx;
      }
    }
    const spec::scale::Sequential* seq = nullptr;
    const spec::scale::Diverging* div = nullptr;
    if (ch.scale) {
      seq = std::get_if<spec::scale::Sequential>(&*ch.scale);
      div = std::get_if<spec::scale::Diverging>(&*ch.scale);
    }
    if (auto own = requested_domain(ch)) std::tie(lo, hi) = *own;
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
    std::optional<ResolvedColorScale> out;
    if (mid || centre_on_zero) out.emplace(DivergingColor{mid.value_or(0), std::move(scheme), lo, hi, !mid});
    else out.emplace(SequentialColor{std::move(scheme), lo, hi});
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
  if (custom && ord->domain && !ord->domain->empty()) {
    categories = *ord->domain;
  } else if (type.id == arrow::TypeId::Null) {
    // a column of nulls: no category but "null"
  } else {
    auto d = arrow::column_distinct_strings(batch, ch.field);
    if (!d.ok()) return err(from_column_error(d.error()));
    categories = std::move(d.value());
    if (category_order) follow_category_order(categories, *category_order, ch.field);
  }
  apply_sort_spec(categories, ch.sort, sort_context(ch.field, batch, enc, flip), warnings);
  // Rows without a colour value are listed last, as "null", in the null colour (unless a
  // category of that text exists already).
  const arrow::ArrayData& column = *found->column;
  const bool nulls = (column.type.id == arrow::TypeId::Null && column.length > 0) || column.null_count > 0;
  const bool null_last =
      nulls && std::find(categories.begin(), categories.end(), arrow::kNullCategory) == categories.end();
  const std::size_t valued = categories.size();
  if (null_last) categories.emplace_back(arrow::kNullCategory);
  CategoryIndex index(categories);
  if (custom)
    return std::optional<ResolvedColorScale>{
        ResolvedColorScale{CategoricalColor{std::move(categories), std::move(*custom), std::move(index), null_last}}};
  auto choice = color::choose_categorical_palette(
      ch.scheme ? std::optional<std::string_view>(*ch.scheme) : std::nullopt, theme.color_scheme, valued);
  if (choice.overflowed)
    warnings.push_back(RenderWarning{warning_kind::ColorPaletteOverflowed{
        static_cast<std::uint32_t>(std::min<std::size_t>(valued, UINT32_MAX))}});
  return std::optional<ResolvedColorScale>{ResolvedColorScale{
      CategoricalColor{std::move(categories), std::move(choice.colors), std::move(index), null_last}}};
}

}  // namespace tvx::render
