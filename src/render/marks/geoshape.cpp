// Geographic shapes: one GeoJSON geometry per row, projected with the chart's map projection
// and the whole map fitted into the plot, north up and centred.
#include <cmath>

#include "render/geo.hpp"
#include "render/marks/marks.hpp"
#include "render/style.hpp"

namespace tvx::render {

namespace {

constexpr std::string_view kGeometryColumn = "__geometry__";

}  // namespace

SceneMarkGroup build_geoshape_marks(const MarkBuildContext& ctx) {
  // A chart without a coordinate system draws with the default projection.
  spec::GeoProjection projection = spec::GeoProjection::Mercator;
  if (ctx.coord) {
    const auto* geo = std::get_if<spec::coord::Geo>(&*ctx.coord);
    if (!geo) return empty_group(SceneMarkKind::Polygon);
    projection = geo->projection;
  }
  auto texts = arrow::column_as_strings(ctx.batch, kGeometryColumn);
  if (!texts.ok()) {  // (no geometry column: no row has a geometry)
    for (std::size_t i = 0; ctx.rows && i < ctx.rows->size(); ++i)
      ctx.left_out(i, LeftOutWhy::NoGeometry, "geometry", kGeometryColumn);
    return empty_group(SceneMarkKind::Polygon);
  }
  const ResolvedMarkStyle& st = ctx.style;
  const Color fill = fold_opacity(st.color, st.opacity);
  const std::optional<Color> stroke = st.stroke ? std::optional(fold_opacity(*st.stroke, st.opacity)) : std::nullopt;
  const Color line_colour = style_line(st, stroke.value_or(fill));

  std::vector<std::pair<std::size_t, geo::ProjectedGeometry>> rows;
  double min_x = INFINITY, max_x = -INFINITY, min_y = INFINITY, max_y = -INFINITY;
  auto extend = [&](const std::pair<double, double>& p) {
    min_x = std::min(min_x, p.first), max_x = std::max(max_x, p.first);
    min_y = std::min(min_y, p.second), max_y = std::max(max_y, p.second);
  };
  // (a row left out says why, on the geometry column it reads)
  auto left_out = [&](std::size_t i, LeftOutWhy why) { ctx.left_out(i, why, "geometry", kGeometryColumn); };
  for (std::size_t i = 0; i < texts.value().size(); ++i) {
    const auto& text = texts.value()[i];
    if (!text) {
      left_out(i, LeftOutWhy::NoGeometry);
      continue;
    }
    auto geometry = geo::parse_geometry(*text);
    if (!geometry) {
      left_out(i, LeftOutWhy::NotGeometry);
      continue;
    }
    geo::ProjectedGeometry projected;
    geo::project_geometry(*geometry, projection, projected);
    if (projected.polygons.empty() && projected.lines.empty() && projected.points.empty()) {
      left_out(i, LeftOutWhy::Unprojected);
      continue;
    }
    for (const auto& polygon : projected.polygons)
      for (const auto& ring : polygon)
        for (const auto& p : ring) extend(p);
    for (const auto& line : projected.lines)
      for (const auto& p : line) extend(p);
    for (const auto& p : projected.points) extend(p);
    rows.emplace_back(i, std::move(projected));
  }
  if (rows.empty() || !std::isfinite(min_x) || !std::isfinite(max_x) || !std::isfinite(min_y) ||
      !std::isfinite(max_y))
    return empty_group(SceneMarkKind::Polygon);

  // The scale fits the larger relative extent (a flat extent counts as 1e-9); the map is
  // centred on its real extent, so a single point or a straight line lies in the middle.
  const Rect& p = ctx.plot;
  const double dx = std::max(max_x - min_x, 1e-9), dy = std::max(max_y - min_y, 1e-9);
  const double s = std::min(p.w / dx, p.h / dy);
  const double left = p.x + (p.w - (max_x - min_x) * s) / 2;
  const double bottom = p.y + p.h - (p.h - (max_y - min_y) * s) / 2;
  auto fit = [&](const std::pair<double, double>& q) {
    return std::pair{left + s * (q.first - min_x), bottom - s * (q.second - min_y)};
  };
  const ShapeStyle shape = make_shape_style(style_fill(st, fill), stroke, std::nullopt, st.stroke_width, st.opacity);
  LineStyle line;
  line.color = line_colour;
  line.width = std::max(st.stroke_width, 1.0);
  line.opacity = line.stroke_opacity = st.opacity;

  SceneMarkGroup g = empty_group(SceneMarkKind::Polygon);
  for (auto& [i, projected] : rows) {
    for (auto& polygon : projected.polygons) {
      PolygonNode node;
      for (auto& ring : polygon) {
        if (ring.empty()) continue;
        for (auto& q : ring) q = fit(q);
        node.rings.push_back(std::move(ring));
      }
      node.style = shape;
      g.nodes.push_back(std::move(node));
      g.data_indices->push_back(i);
    }
    for (auto& l : projected.lines) {
      for (auto& q : l) q = fit(q);
      g.nodes.push_back(PolylineNode{std::move(l), line});
      g.data_indices->push_back(i);
    }
    for (const auto& q : projected.points) {
      auto [x, y] = fit(q);
      g.nodes.push_back(CircleNode{x, y, 3, shape});
      g.data_indices->push_back(i);
    }
  }
  return g;
}

}  // namespace tvx::render
