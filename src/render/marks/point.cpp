// Point marks: one symbol per placed row.
#include <cmath>

#include "render/marks/marks.hpp"
#include "render/position.hpp"
#include "render/style.hpp"

namespace tvx::render {

SceneMarkGroup build_point_marks(const MarkBuildContext& ctx) {
  const spec::Encoding& e = ctx.encoding;
  const ResolvedMarkStyle& st = ctx.style;
  auto xs = place_channel(ctx.batch, e.x, ctx.scales.x);
  auto ys = place_channel(ctx.batch, e.y, ctx.scales.y);
  const std::size_t xn = xs ? xs->rows : 0, yn = ys ? ys->rows : 0;
  if (xn != yn || xn == 0) return empty_group(SceneMarkKind::Point);
  const std::size_t n = xn;

  RowColours colours = read_row_colours(ctx);
  auto sizes = ctx.scales.size ? read_f64(ctx.batch, e.size) : std::nullopt;
  auto opacities = ctx.scales.opacity ? read_f64(ctx.batch, e.opacity) : std::nullopt;
  auto stroke_opacities = read_f64(ctx.batch, e.stroke_opacity);
  auto stroke_widths = read_f64(ctx.batch, e.stroke_width);
  auto dashes = read_f64(ctx.batch, e.stroke_dash);
  auto angles = read_f64(ctx.batch, e.angle);
  auto fill_opacities = read_f64(ctx.batch, e.fill_opacity);
  auto shapes = ctx.scales.shape ? read_category_codes(ctx.batch, e.shape) : std::nullopt;
  std::vector<PointShape> label_shapes;  // the shape of each category label
  if (shapes)
    for (const std::string& label : shapes->labels)
      label_shapes.push_back(ctx.scales.shape->shape_for_str(label).value_or(PointShape::Circle));
  auto [xo, yo] = read_position_offsets(ctx.batch);
  RowAnnotations notes = read_row_annotations(e, ctx.batch);

  const double default_radius = std::sqrt(st.size / M_PI);
  const bool filled = st.filled.value_or(true);
  const PointShape default_shape = st.shape ? point_shape_from_name(*st.shape) : PointShape::Circle;

  SceneMarkGroup g;
  g.kind = SceneMarkKind::Point;
  // Circles only (no shape channel): the marks go into columns.
  CircleColumns* cols = nullptr;
  if (!shapes && default_shape == PointShape::Circle) {
    cols = &g.circles.emplace();
    cols->cx.reserve(n);
    cols->cy.reserve(n);
    cols->r.reserve(n);
    cols->style.reserve(n);
  } else {
    g.nodes.reserve(n);
  }
  g.data_indices.emplace();
  g.data_indices->reserve(n);
  std::vector<std::uint64_t> node_rows;
  for (std::size_t i = 0; i < n; ++i) {
    const double px = xs->pos[i], py = ys->pos[i];
    if (std::isnan(px) || std::isnan(py)) continue;
    Color c = colours.at(ctx.scales, i).value_or(st.color);
    double op = st.opacity;
    if (auto v = present_at(opacities, i))
      if (auto m = ctx.scales.opacity->map_value(*v)) op = *m;
    SymbolStyle paint;
    if (filled) {
      paint.fill = fold_opacity(c, op);
      paint.stroke = st.stroke;
      paint.stroke_width = st.stroke_width;
    } else {
      paint.stroke = c;
      paint.stroke_width = st.stroke_width > 0 ? st.stroke_width : 1.5;
    }
    if (auto w = present_at(stroke_widths, i); w && (*w == 0 || (*w > 0 && std::isfinite(*w))))
      paint.stroke_width = *w;
    if (stroke_widths && paint.stroke_width > 0 && !paint.stroke) paint.stroke = paint.fill;
    double radius = default_radius;
    if (auto v = present_at(sizes, i))
      if (auto s = ctx.scales.size->map_value(*v)) radius = std::sqrt(*s / M_PI);
    PointShape shape = default_shape;
    if (shapes) {
      const std::int32_t c = i < shapes->size() ? shapes->codes[i] : arrow::CategoryCodes::kNull;
      shape = c != arrow::CategoryCodes::kNull ? label_shapes[c] : PointShape::Circle;
    }
    paint.opacity = op;
    paint.stroke_opacity = clamp01(finite_at(stroke_opacities, i).value_or(1));
    paint.fill_opacity = clamp01(finite_at(fill_opacities, i).value_or(1));
    paint.angle = finite_at(angles, i).value_or(0);
    paint.dash_code = finite_at(dashes, i);
    if (cols) {
      ShapeStyle style = symbol_shape_style(paint);
      if (cols->styles.empty() || !(cols->styles.back() == style)) cols->styles.push_back(std::move(style));
      cols->cx.push_back(px + xo[i]);
      cols->cy.push_back(py + yo[i]);
      cols->r.push_back(radius);
      cols->style.push_back(static_cast<std::uint32_t>(cols->styles.size() - 1));
      g.data_indices->push_back(i);
      if (notes.any()) node_rows.push_back(i);
      continue;
    }
    const std::size_t before = g.nodes.size();
    build_point_symbol(g.nodes, shape, paint, px + xo[i], py + yo[i], radius);
    g.data_indices->push_back(i);
    if (notes.any()) node_rows.insert(node_rows.end(), g.nodes.size() - before, i);
  }
  attach_row_annotations(g, std::move(notes), std::move(node_rows));
  return g;
}

}  // namespace tvx::render
