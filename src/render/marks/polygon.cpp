// Polygon marks: rows grouped into shapes by an identifier column; each group of at least
// three placed vertices becomes one filled ring.
#include <cmath>
#include <limits>
#include <map>

#include "arrow/group_key.hpp"
#include "color/palette.hpp"
#include "color/scheme.hpp"
#include "render/marks/marks.hpp"
#include "render/position.hpp"
#include "render/style.hpp"

namespace tvx::render {

namespace {

// A polygon's rows: those of one identifier and, when a categorical colour paints the
// polygons, of one colour category (so that each is drawn in its legend colour), ordered by
// identifier, then by category in order of first appearance (rows without a colour last).
using PolygonKey = std::pair<arrow::KeyValue, std::int64_t>;

// Rows by identifier, in identifier order: integers of every width and floats numerically,
// texts by their bytes. Null identifiers leave their rows out; a column type without keys
// (and no identifier column at all) puts every row in one group. `categories`, when given,
// parts each group further by the rows' colour categories.
std::optional<std::map<PolygonKey, std::vector<std::size_t>>> polygon_groups(
    const MarkBuildContext& ctx, std::size_t n, const std::optional<arrow::CategoryCodes>& categories) {
  std::map<PolygonKey, std::vector<std::size_t>> groups;
  auto category = [&](std::size_t i) -> std::int64_t {
    if (!categories || i >= categories->size()) return 0;
    const std::int32_t c = categories->codes[i];
    return c == arrow::CategoryCodes::kNull ? std::numeric_limits<std::int64_t>::max() : c;
  };
  auto everything = [&] {
    for (std::size_t i = 0; i < n; ++i) groups[{arrow::KeyValue::null(), category(i)}].push_back(i);
    return groups;
  };
  if (!ctx.style.detail) return everything();
  auto col = ctx.batch.column_by_name(*ctx.style.detail);
  if (!col) return std::nullopt;
  const auto rows = std::min<std::int64_t>(static_cast<std::int64_t>(n), col->length);
  if (rows > 0 && !arrow::group_key_value_at(*col, 0)) return everything();
  for (std::int64_t i = 0; i < rows; ++i) {
    arrow::KeyValue k = *arrow::group_key_value_at(*col, i);
    if (k.is_null()) {
      ctx.left_out(static_cast<std::size_t>(i), LeftOutWhy::NoPolygonId, "detail", *ctx.style.detail);
      continue;
    }
    groups[{std::move(k), category(static_cast<std::size_t>(i))}].push_back(static_cast<std::size_t>(i));
  }
  return groups;
}

// The rings of one shape: its points as one ring, or, when they run as two or more rings each
// closed by its first point once more (a band of a filled contour with its holes), each of
// those. Filled even-odd, the two readings cover the same area: the one ring only adds a way
// from each ring's end to the next ring's start and back.
std::vector<std::vector<std::pair<double, double>>> closed_rings(std::vector<std::pair<double, double>> points) {
  std::vector<std::vector<std::pair<double, double>>> rings;
  std::size_t start = 0;
  while (start < points.size()) {
    std::size_t end = start + 3;
    while (end < points.size() && points[end] != points[start]) ++end;
    if (end >= points.size()) break;
    rings.emplace_back(points.begin() + static_cast<std::ptrdiff_t>(start),
                       points.begin() + static_cast<std::ptrdiff_t>(end + 1));
    start = end + 1;
  }
  if (start != points.size() || rings.size() < 2) {
    rings.clear();
    rings.push_back(std::move(points));
  }
  return rings;
}

}  // namespace

SceneMarkGroup build_polygon_marks(const MarkBuildContext& ctx) {
  const spec::Encoding& e = ctx.encoding;
  const ResolvedMarkStyle& st = ctx.style;
  auto xs = place_channel(ctx.batch, e.x, ctx.scales.x);
  auto ys = place_channel(ctx.batch, e.y, ctx.scales.y);
  if (!xs || !ys) return empty_group(SceneMarkKind::Polygon);
  const std::size_t n = std::min(xs->rows, ys->rows);

  // Colour source, once for the layer: the colour scale the legend shows (numbers through a
  // continuous one, texts through a categorical one); without a scale, a Float64 colour column
  // through the colormap over its own extent. A polygon without a colour value is drawn in the
  // null colour.
  std::optional<color::ContinuousScheme> scheme;
  std::optional<arrow::OptF64s> values;
  std::optional<arrow::OptStrings> labels;
  RowColours by_scale;
  const bool scaled = e.color && ctx.scales.color;
  double lo = INFINITY, hi = -INFINITY;
  if (scaled && ctx.scales.color->is_continuous()) {
    by_scale = read_row_colours(ctx);
  } else if (e.color) {
    auto col = ctx.batch.column_by_name(e.color->field);
    if (col && col->type.id == arrow::TypeId::Null && scaled) {
      by_scale = read_row_colours(ctx);
    } else if (col && col->type.id == arrow::TypeId::Float64 && !scaled) {
      values = arrow::collect_f64_options(*col);
      scheme = raster_scheme(ctx);
      for (const auto& v : *values)
        if (v && !std::isnan(*v)) lo = std::min(lo, *v), hi = std::max(hi, *v);
    } else {
      labels = read_category_strings(ctx.batch, e.color);
    }
  }
  const double span = std::max(hi - lo, 2.220446049250313e-16);
  // (a colour of categories parts the polygons as their identifiers do)
  std::optional<arrow::CategoryCodes> categories;
  if (labels && ctx.scales.color && ctx.scales.color->is_categorical()) categories = read_category_codes(ctx.batch, e.color);
  auto groups = polygon_groups(ctx, n, categories);
  if (!groups) return empty_group(SceneMarkKind::Polygon);
  const RowOpacities opacities = ctx.scales.opacity ? read_row_opacities(ctx) : RowOpacities{};
  auto [xo, yo] = read_position_offsets(ctx.batch);
  RowAnnotations notes = read_row_annotations(e, ctx.own_values());

  SceneMarkGroup g = empty_group(SceneMarkKind::Polygon);
  std::vector<std::uint64_t> node_rows;
  for (const auto& [key, rows] : *groups) {
    std::vector<std::pair<double, double>> ring;
    ring.reserve(rows.size());
    for (std::size_t i : rows)
      if (!std::isnan(xs->pos[i]) && !std::isnan(ys->pos[i])) ring.emplace_back(xs->pos[i] + xo[i], ys->pos[i] + yo[i]);
    const std::size_t r = rows.front();
    // (its rows without a place are counted for that, the placed ones for their polygon)
    if (ring.size() < 3)
      for (std::size_t i : rows)
        if (!std::isnan(xs->pos[i]) && !std::isnan(ys->pos[i]))
          ctx.left_out(i, LeftOutWhy::FewCorners, st.detail ? "detail" : "x",
                       st.detail ? std::string_view(*st.detail) : std::string_view(e.x->field));
    // A polygon without an opacity value has none on the scale: it is left out, every row of it
    // counted.
    if (ring.size() >= 3 && opacity_missing(ctx, opacities, r))
      for (std::size_t i : rows) ctx.left_out(i, LeftOutWhy::NoValue, "opacity", e.opacity->field);
    if (ring.size() < 3 || opacity_missing(ctx, opacities, r)) continue;
    // (its corners are the rows it draws; the rows without a place are counted for that)
    if (ctx.rows)
      for (std::size_t i : rows)
        if (!std::isnan(xs->pos[i]) && !std::isnan(ys->pos[i])) ctx.rows->drawn(i);
    Color c = st.color;
    if (by_scale.values || by_scale.all_null) {
      c = by_scale.at(ctx.scales, r).value_or(st.color);
    } else if (values) {
      if (auto v = present_at(values, r); v && !std::isnan(*v))
        c = scheme->sample(std::min(1.0, std::max(0.0, (*v - lo) / span)));
    } else if (labels && ctx.scales.color && r < labels->size()) {
      if (!(*labels)[r]) c = color::k_null_color;
      else if (auto m = ctx.scales.color->color_for_str(*(*labels)[r])) c = *m;
    }
    // Coloured by a scale, a polygon shows its colour as the legend does: opaque unless the
    // chart sets an opacity.
    double op = scaled && !st.opacity_explicit ? 1.0 : st.opacity;
    op = row_opacity(ctx, opacities, r, op);
    PolygonNode node;
    node.rings = closed_rings(std::move(ring));
    node.style = make_shape_style(style_fill(st, fold_opacity(c, op)), st.stroke, std::nullopt, st.stroke_width, op);
    g.nodes.push_back(std::move(node));
    g.data_indices->push_back(r);
    node_rows.push_back(r);
  }
  attach_row_annotations(g, std::move(notes), std::move(node_rows));
  return g;
}

}  // namespace tvx::render
