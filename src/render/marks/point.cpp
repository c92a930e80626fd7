// Point marks: one symbol per placed row.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <type_traits>

#include "base/pages.hpp"
#include "base/parallel.hpp"
#include "render/marks/marks.hpp"
#include "render/position.hpp"
#include "render/style.hpp"

namespace tvx::render {

namespace {

// Rows per chunk of the worker pool.
constexpr std::size_t kCircleChunkRows = 16384;

// The paints of a point group whose rows paint by their colour category alone: entry[code + 1]
// is the entry in `styles` of category `code` (kNull first). Equal paints share one entry.
struct CategoryPaints {
  const std::int32_t* codes = nullptr;  // per row; none: every row paints as kNull
  std::size_t n_codes = 0;
  std::vector<ShapeStyle> styles;
  std::vector<std::uint32_t> entry;

  std::size_t slot_at(std::size_t i) const {
    return codes && i < n_codes ? static_cast<std::size_t>(codes[i] + 1) : 0;
  }
};

// A point group of circles as columns: one circle per row with both positions, centred at
// the position plus the row's offsets (offset_at). With `by_category` a row takes the paint of
// its category from that table and the radius `radius_at(i)`; else `style_at(i, radius)` gives
// both, and a row whose paint equals that of the placed row before it shares its entry.
// The rows are read in fixed chunks on the worker pool, each written at its place (from a
// count of each chunk's placed rows); without a table the paint tables of the chunks are
// joined in row order (a chunk's first paint folds into the one before it when equal), so the
// columns are those of one pass in row order, whatever the thread count.
// Columns is CircleColumns or SymbolColumns; a symbol's shape is `shape_at(i)`.
template <class Columns, class StyleAt, class RadiusAt, class ShapeAt>
SceneMarkGroup point_columns_group(std::size_t n, PositionColumn&& x_pos, PositionColumn&& y_pos,
                                   const std::vector<double>& xo, const std::vector<double>& yo,
                                   CategoryPaints* by_category, StyleAt&& style_at, RadiusAt&& radius_at,
                                   ShapeAt&& shape_at) {
  constexpr bool kSymbols = std::is_same_v<Columns, SymbolColumns>;
  const PositionColumn& xs = x_pos;
  const PositionColumn& ys = y_pos;
  const std::size_t n_chunks = (n + kCircleChunkRows - 1) / kCircleChunkRows;
  std::vector<std::size_t> placed(n_chunks + 1, 0);
  parallel_for(n, kCircleChunkRows, [&](std::size_t begin, std::size_t end) {
    std::size_t count = 0;
    for (std::size_t i = begin; i < end; ++i) count += !(std::isnan(xs[i]) || std::isnan(ys[i]));
    placed[begin / kCircleChunkRows + 1] = count;
  });
  for (std::size_t k = 0; k < n_chunks; ++k) placed[k + 1] += placed[k];
  const std::size_t total = placed[n_chunks];

  SceneMarkGroup g;
  g.kind = SceneMarkKind::Point;
  Columns* columns;
  if constexpr (kSymbols) columns = &g.symbols.emplace();
  else columns = &g.circles.emplace();
  Columns& c = *columns;
  // With every row placed, a circle's centre column is written over the position column it is
  // made from (centre i is position i plus its offset; a read comes before the write), not
  // into fresh memory.
  const bool over_x = !kSymbols && total == n && xo.empty(), over_y = !kSymbols && total == n && yo.empty();
  if constexpr (!kSymbols) {
    if (over_x) c.cx = std::move(x_pos);
    if (over_y) c.cy = std::move(y_pos);
  }
  if (!over_x) c.cx.resize(total);
  if (!over_y) c.cy.resize(total);
  const PositionColumn* x_from = &xs;
  const PositionColumn* y_from = &ys;
  if constexpr (!kSymbols) {
    if (over_x) x_from = &c.cx;
    if (over_y) y_from = &c.cy;
  }
  const PositionColumn& x_at = *x_from;
  const PositionColumn& y_at = *y_from;
  c.r.resize(total);
  c.style.resize(total);
  if constexpr (kSymbols) c.shape.resize(total);
  // The row list is filled below; its fresh pages are made resident on the pool first.
  g.data_indices.emplace();
  g.data_indices->reserve(total);
  populate_pages(g.data_indices->data(), total * sizeof(std::uint64_t));
  g.data_indices->resize(total);
  if (by_category) {
    parallel_for(n, kCircleChunkRows, [&](std::size_t begin, std::size_t end) {
      std::size_t at = placed[begin / kCircleChunkRows];
      for (std::size_t i = begin; i < end; ++i) {
        const double px = x_at[i], py = y_at[i];
        if (std::isnan(px) || std::isnan(py)) continue;
        const std::size_t slot = by_category->slot_at(i);
        c.cx[at] = px + offset_at(xo, i);
        c.cy[at] = py + offset_at(yo, i);
        c.r[at] = radius_at(i);
        c.style[at] = by_category->entry[slot];
        if constexpr (kSymbols) c.shape[at] = shape_at(i);
        (*g.data_indices)[at] = i;
        ++at;
      }
    });
    c.styles = std::move(by_category->styles);
    return g;
  }
  std::vector<std::vector<ShapeStyle>> chunk_styles(n_chunks);
  parallel_for(n, kCircleChunkRows, [&](std::size_t begin, std::size_t end) {
    const std::size_t k = begin / kCircleChunkRows;
    std::vector<ShapeStyle> styles;  // the chunk's own, handed over at its end
    std::size_t at = placed[k];
    double radius = 0;
    for (std::size_t i = begin; i < end; ++i) {
      const double px = x_at[i], py = y_at[i];
      if (std::isnan(px) || std::isnan(py)) continue;
      ShapeStyle style = style_at(i, radius);
      if (styles.empty() || !(styles.back() == style)) styles.push_back(std::move(style));
      c.cx[at] = px + offset_at(xo, i);
      c.cy[at] = py + offset_at(yo, i);
      c.r[at] = radius;
      c.style[at] = static_cast<std::uint32_t>(styles.size() - 1);  // within the chunk for now
      if constexpr (kSymbols) c.shape[at] = shape_at(i);
      (*g.data_indices)[at] = i;
      ++at;
    }
    chunk_styles[k] = std::move(styles);
  });
  // Each chunk's first paint entry, in the joined table.
  std::vector<std::uint32_t> first(n_chunks, 0);
  for (std::size_t k = 0; k < n_chunks; ++k) {
    std::vector<ShapeStyle>& styles = chunk_styles[k];
    if (styles.empty()) continue;
    const bool folded = !c.styles.empty() && c.styles.back() == styles.front();
    first[k] = static_cast<std::uint32_t>(c.styles.size() - (folded ? 1 : 0));
    for (std::size_t j = folded ? 1 : 0; j < styles.size(); ++j) c.styles.push_back(std::move(styles[j]));
    styles = {};
  }
  for (std::size_t k = 1; k < n_chunks; ++k)
    if (first[k] != 0)
      for (std::size_t at = placed[k]; at < placed[k + 1]; ++at) c.style[at] += first[k];
  return g;
}

// The size of each row's category on an ordinal size scale (none for a row without one).
std::optional<arrow::OptF64s> category_sizes(const MarkBuildContext& ctx) {
  auto codes = read_category_codes(ctx.batch, ctx.encoding.size);
  if (!codes) return std::nullopt;
  std::vector<std::optional<double>> of_label;
  for (const std::string& label : codes->labels) of_label.push_back(ctx.scales.size->map_category(label));
  arrow::OptF64s out(codes->size());
  for (std::size_t i = 0; i < out.size(); ++i)
    if (codes->codes[i] != arrow::CategoryCodes::kNull) out[i] = of_label[static_cast<std::size_t>(codes->codes[i])];
  return out;
}

}  // namespace

SceneMarkGroup build_point_marks(const MarkBuildContext& ctx) {
  const spec::Encoding& e = ctx.encoding;
  const ResolvedMarkStyle& st = ctx.style;
  auto xs = place_channel(ctx.batch, e.x, ctx.scales.x);
  auto ys = place_channel(ctx.batch, e.y, ctx.scales.y);
  const std::size_t xn = xs ? xs->rows : 0, yn = ys ? ys->rows : 0;
  if (xn != yn || xn == 0) return empty_group(SceneMarkKind::Point);
  const std::size_t n = xn;

  RowColours colours = read_row_colours(ctx);
  const bool size_of_categories = ctx.scales.size && ctx.scales.size->is_ordinal();
  auto sizes = ctx.scales.size ? size_of_categories ? category_sizes(ctx) : read_f64(ctx.batch, e.size) : std::nullopt;
  const RowOpacities opacities = ctx.scales.opacity ? read_row_opacities(ctx) : RowOpacities{};
  // A row without a size or opacity value has none on its scale (any would read as a value): it
  // is left out, and preparation says so.
  if (sizes || opacities)
    for (std::size_t i = 0; i < n; ++i)
      if (unplaced_at(sizes, i, size_of_categories ? nullptr : &*ctx.scales.size) || opacity_missing(ctx, opacities, i))
        xs->pos[i] = std::nan("");
  auto stroke_opacities = read_f64(ctx.batch, e.stroke_opacity);
  auto stroke_widths = read_f64(ctx.batch, e.stroke_width);
  const RowDashes dashes = read_row_dashes(ctx);
  auto angles = read_f64(ctx.batch, e.angle);
  auto fill_opacities = read_f64(ctx.batch, e.fill_opacity);
  auto shapes = ctx.scales.shape ? read_category_codes(ctx.batch, e.shape) : std::nullopt;
  std::vector<PointShape> label_shapes;  // the shape of each category label
  PointShape null_shape = PointShape::Circle;  // of the rows without a value: the "null" entry's
  if (shapes) {
    for (const std::string& label : shapes->labels)
      label_shapes.push_back(ctx.scales.shape->shape_for_str(label).value_or(PointShape::Circle));
    null_shape = ctx.scales.shape->shape_for_str(arrow::kNullCategory).value_or(PointShape::Circle);
  }
  // Left empty without offset columns: a large chart then holds no columns of zeros.
  auto [xo, yo] = read_present_position_offsets(ctx.batch);
  RowAnnotations notes = read_row_annotations(e, ctx.own_values());

  const double default_radius = std::sqrt(st.size / M_PI);
  const bool filled = st.filled.value_or(true);
  const PointShape default_shape = st.shape ? point_shape_from_name(*st.shape) : PointShape::Circle;

  auto shape_at = [&](std::size_t i) {
    if (!shapes) return default_shape;
    const std::int32_t code = i < shapes->size() ? shapes->codes[i] : arrow::CategoryCodes::kNull;
    return code != arrow::CategoryCodes::kNull ? label_shapes[code] : null_shape;
  };
  auto radius_at = [&](std::size_t i) {
    if (auto v = present_at(sizes, i)) {
      if (size_of_categories) return std::sqrt(*v / M_PI);
      if (auto s = ctx.scales.size->map_value(*v)) return std::sqrt(*s / M_PI);
    }
    return default_radius;
  };
  // The paint, radius and shape of row i, coloured `colour` (the style's colour where none).
  auto symbol_of = [&](std::optional<Color> colour, std::size_t i, double& radius, PointShape& shape) {
    Color c = colour.value_or(st.color);
    const double op = row_opacity(ctx, opacities, i, st.opacity);
    SymbolStyle paint;
    if (filled) {
      paint.fill = style_fill(st, fold_opacity(c, op));
      paint.stroke = st.stroke;
      paint.stroke_width = st.stroke_width;
    } else {
      paint.stroke = st.stroke_none ? std::nullopt : std::optional<Color>(c);
      paint.stroke_width = st.stroke_width > 0 ? st.stroke_width : 1.5;
    }
    if (auto w = present_at(stroke_widths, i); w && (*w == 0 || (*w > 0 && std::isfinite(*w))))
      paint.stroke_width = *w;
    if (stroke_widths && paint.stroke_width > 0 && !paint.stroke && !st.stroke_none) paint.stroke = paint.fill;
    radius = radius_at(i);
    shape = shape_at(i);
    paint.opacity = op;
    paint.stroke_opacity = clamp01(finite_at(stroke_opacities, i).value_or(1));
    paint.fill_opacity = clamp01(finite_at(fill_opacities, i).value_or(1));
    paint.angle = finite_at(angles, i).value_or(0);
    paint.dash = dashes.at(i, std::nullopt);
    return paint;
  };
  auto symbol_at = [&](std::size_t i, double& radius, PointShape& shape) {
    return symbol_of(colours.at(ctx.scales, i), i, radius, shape);
  };

  // Without a channel of numbers per row but sizes, a row's paint follows its colour category
  // alone (or nothing): one paint per category, made before the rows are read.
  const bool by_category = !colours.values && !opacities && !stroke_opacities && !stroke_widths && !dashes.any() &&
                           !angles && !fill_opacities;
  CategoryPaints paints;
  if (by_category) {
    if (colours.categories) {
      paints.codes = colours.categories->codes.data();
      paints.n_codes = colours.categories->size();
    }
    // A paint then reads nothing of its row but the colour (a size sets the radius alone), so
    // categories of one colour share an entry.
    std::map<std::uint32_t, std::uint32_t> entry_of;  // by colour, its bytes in one word
    const std::size_t n_labels = colours.categories ? colours.categories->labels.size() : 0;
    for (std::size_t slot = 0; slot <= n_labels; ++slot) {
      const std::optional<Color> own = slot == 0 ? colours.null_colour : colours.category_colours[slot - 1];
      const Color colour = own.value_or(st.color);
      const std::uint32_t key = std::uint32_t{colour.r} << 24 | std::uint32_t{colour.g} << 16 |
                                std::uint32_t{colour.b} << 8 | colour.a;
      double radius;
      PointShape shape;
      const SymbolStyle paint = symbol_of(colour, 0, radius, shape);
      const auto [at, fresh] = entry_of.try_emplace(key, static_cast<std::uint32_t>(paints.styles.size()));
      if (fresh) paints.styles.push_back(symbol_shape_style(paint));
      paints.entry.push_back(at->second);
    }
  }
  auto style_at = [&](std::size_t i, double& radius) {
    PointShape shape;
    return symbol_shape_style(symbol_at(i, radius, shape));
  };

  // Circles only (no shape channel): the marks go into circle columns; other shapes into
  // symbol columns. One mark per placed row, in row order.
  const bool circles = !shapes && default_shape == PointShape::Circle;
  CategoryPaints* table = by_category ? &paints : nullptr;
  SceneMarkGroup g =
      circles ? point_columns_group<CircleColumns>(n, std::move(xs->pos), std::move(ys->pos), xo, yo, table,
                                                   style_at, radius_at, shape_at)
              : point_columns_group<SymbolColumns>(n, std::move(xs->pos), std::move(ys->pos), xo, yo, table,
                                                   style_at, radius_at, shape_at);
  std::vector<std::uint64_t> node_rows;
  if (notes.any() && circles) {
    node_rows = *g.data_indices;  // one circle per row
  } else if (notes.any()) {
    const std::vector<PointShape>& marks = g.symbols->shape;
    for (std::size_t k = 0; k < marks.size(); ++k)  // a cross has two nodes
      node_rows.insert(node_rows.end(), symbol_node_count(marks[k]), (*g.data_indices)[k]);
  }
  attach_row_annotations(g, std::move(notes), std::move(node_rows));
  return g;
}

}  // namespace tvx::render
