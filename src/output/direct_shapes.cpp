#include "output/direct_shapes.hpp"

#include <bit>
#include <cstring>
#include <map>
#include <string>

#include "base/parallel.hpp"
#include "base/svg_text.hpp"

namespace tvx::output {

using namespace render;

bool take_direct_node(const SceneMarkGroup& group, std::size_t node) {
  if (group.rects) return group.rects->label_after.empty() || !group.rects->node_at(node).label;  // not a label
  if (group.texts) return false;  // text elements
  if (group.circles || group.lines || group.symbols) return true;
  const auto& v = group.nodes[node].v;
  return std::holds_alternative<CircleNode>(v) || std::holds_alternative<RectNode>(v) ||
         std::holds_alternative<LineNode>(v);
}

namespace {

bool names_marker(const SceneNode* nodes, std::size_t count, int depth) {
  for (std::size_t i = 0; i < count; ++i) {
    const SceneNode& n = nodes[i];
    if (const auto* raw = std::get_if<RawNode>(&n.v)) {
      if (raw->svg.find(raster::svg::kDirectRunAttr) != std::string::npos ||
          raw->svg.find(raster::svg::kDirectPointsAttr) != std::string::npos)
        return true;
    } else if (const auto* g = std::get_if<GroupNode>(&n.v)) {
      for (const auto& [name, value] : g->attrs)
        if (name == raster::svg::kDirectRunAttr || name == raster::svg::kDirectPointsAttr) return true;
      // Scene groups nest a few levels; anything deeper is not looked through.
      if (depth > 64 || names_marker(g->children.data(), g->children.size(), depth + 1)) return true;
    }
  }
  return false;
}

bool names_marker(const std::vector<SceneNode>& nodes, int depth) {
  return names_marker(nodes.data(), nodes.size(), depth);
}

// Nodes per chunk of the worker pool.
constexpr std::size_t kMarkerScanGrain = 65536;
// Shapes per chunk of the worker pool.
constexpr std::size_t kDirectShapeGrain = 16384;

// Shape s as the element of `kind` whose number attributes are the `count` values v, as read
// back from their texts (the rest zeros; a rect's rx and ry from `corner`, not written when it
// is not above 0; a path's `corners` points).
void set_direct_geometry(raster::svg::DirectShape& s, raster::svg::NodeKind kind, const double* v, int count,
                         double corner = 0, std::uint8_t corners = 0) {
  s.kind = kind;
  s.corners = corners;
  std::fill(s.g, s.g + 8, 0.0);
  svg_number_values(v, count, s.g);
  if (kind == raster::svg::NodeKind::Rect) s.g[4] = s.g[5] = corner > 0 ? svg_number_value(corner) : -1.0;
}

// A circle, rect or line mark node as the direct shape of its element (wrappers and paint
// apart).
void node_shape(const SceneNode& node, raster::svg::DirectShape& s) {
  using raster::svg::NodeKind;
  if (const auto* c = std::get_if<CircleNode>(&node.v)) {
    const double v[] = {c->cx, c->cy, c->r};
    set_direct_geometry(s, NodeKind::Circle, v, 3);
  } else if (const auto* r = std::get_if<RectNode>(&node.v)) {
    const double v[] = {r->x, r->y, r->w, r->h};
    set_direct_geometry(s, NodeKind::Rect, v, 4, r->corner_radius);
  } else {
    const auto& l = std::get<LineNode>(node.v);
    const double v[] = {l.x1, l.y1, l.x2, l.y2};
    set_direct_geometry(s, NodeKind::Line, v, 4);
  }
}

// The paint text the writer gives a circle, rect or line mark node (a shape's rotation names
// its centre).
void write_node_paint(std::string& text, const SceneNode& node) {
  if (const auto* c = std::get_if<CircleNode>(&node.v)) {
    write_shape_style_attrs(text, c->style, c->cx, c->cy);
  } else if (const auto* r = std::get_if<RectNode>(&node.v)) {
    write_shape_style_attrs(text, r->style, r->x + r->w / 2, r->y + r->h / 2);
  } else {
    write_line_stroke_attrs(text, std::get<LineNode>(node.v).style);
  }
}

// Whether node b's paint text is node a's: two lines of equal strokes, or two shapes of equal
// unrotated paints.
bool same_node_paint(const SceneNode& a, const SceneNode& b) {
  const auto* la = std::get_if<LineNode>(&a.v);
  const auto* lb = std::get_if<LineNode>(&b.v);
  if (la || lb) return la && lb && la->style == lb->style;
  auto shape_style = [](const SceneNode& n) -> const ShapeStyle& {
    if (const auto* c = std::get_if<CircleNode>(&n.v)) return c->style;
    return std::get<RectNode>(n.v).style;
  };
  const ShapeStyle &x = shape_style(a), &y = shape_style(b);
  return x.angle == 0 && y.angle == 0 && x == y;
}

// A large mark group is looked through in chunks on the worker pool.
bool group_names_marker(const std::vector<SceneNode>& nodes) {
  if (nodes.size() <= kMarkerScanGrain) return names_marker(nodes, 0);
  std::vector<char> found((nodes.size() + kMarkerScanGrain - 1) / kMarkerScanGrain, 0);
  parallel_for(nodes.size(), kMarkerScanGrain, [&](std::size_t begin, std::size_t end) {
    found[begin / kMarkerScanGrain] = names_marker(nodes.data() + begin, end - begin, 0);
  });
  for (char f : found)
    if (f) return true;
  return false;
}

}  // namespace

bool scene_names_direct_marker(const Scene& scene) {
  if (names_marker(scene.title, 0) || names_marker(scene.legend, 0) || names_marker(scene.decorations, 0))
    return true;
  for (const ScenePanel& p : scene.panels) {
    if (names_marker(p.grid, 0) || names_marker(p.axes, 0) || names_marker(p.annotations, 0) ||
        names_marker(p.strip_title, 0))
      return true;
    for (const SceneMarkGroup& g : p.marks)
      if (group_names_marker(g.nodes)) return true;
  }
  return false;
}

namespace {

// How many wrappers a mark node's element sits in, and how many elements it makes in all
// (wrappers, the shape, a tooltip title, a description).
struct NodeWrapping {
  std::uint8_t wrappers, elements;
};
NodeWrapping node_wrapping(const SceneMarkGroup& group, std::size_t node) {
  const MarkNodeExtras extras = mark_node_extras(group, node);
  const std::uint8_t wrappers = extras.link ? 2 : extras.any() ? 1 : 0;
  return {wrappers, static_cast<std::uint8_t>(1 + wrappers + (extras.tooltip && !extras.tooltip->fields.empty()) +
                                              (extras.description ? 1 : 0))};
}

// Whether mark i of a group of columns repeats the paint text of mark i - 1 (never the first of
// its run): the same paint entry, or an equal paint, neither rotated.
template <class StyleIndex>
bool repeats_paint(const std::vector<ShapeStyle>& styles, const StyleIndex& style, std::size_t i, bool first) {
  const ShapeStyle& own = styles[style[i]];
  if (first || own.angle != 0) return false;
  const std::uint32_t prev = style[i - 1];
  return prev == style[i] || (styles[prev].angle == 0 && styles[prev] == own);
}

// What a shape's paint text is made of, so that shapes apart from each other share one text:
// the style entry of its group, with its width for a line part (whose text is its stroke).
// `unique`: the text is the shape's own (a rotation names the shape's centre).
struct PaintKey {
  bool unique;
  bool line;
  std::uint32_t entry;
  double width;
};
PaintKey unique_paint() { return PaintKey{true, false, 0, 0}; }
PaintKey fill_paint(const std::vector<ShapeStyle>& styles, std::uint32_t entry) {
  return PaintKey{styles[entry].angle != 0, false, entry, 0};
}

// Turns each shape's flag in `slot(j)` (1: a paint text of its own, 0: paints as the shape
// before it) into the index of its paint, in shape order: a shape with a paint of its own
// takes the paint of an earlier shape of the same key(j), or a new one. Then writes each
// paint text into its own slot on the worker pool: `write(text, j)` with j the first shape of
// that paint.
template <class Slot, class Key, class Write>
void number_paints(std::size_t n, Slot&& slot, Key&& key, raster::svg::DirectShapeRun& dst, Write&& write) {
  constexpr std::uint32_t kNone = UINT32_MAX;
  std::vector<std::uint32_t> owner;  // the shape whose paint text each paint is
  std::vector<std::uint32_t> of_entry;  // the paint of each fill entry met
  std::map<std::pair<std::uint32_t, std::uint64_t>, std::uint32_t> of_line;  // of each entry and width (bits)
  constexpr std::size_t kFirstLines = 8;
  std::vector<std::pair<std::pair<std::uint32_t, std::uint64_t>, std::uint32_t*>> first_lines;
  std::uint32_t last = 0;
  for (std::size_t j = 0; j < n; ++j) {
    std::uint32_t& paint = slot(j);
    if (!paint) {
      paint = last;
      continue;
    }
    const PaintKey k = key(j);
    std::uint32_t* known = nullptr;
    if (!k.unique && k.line) {
      // The few line paints of a chart of symbols are found among the first met, without the map.
      const std::pair<std::uint32_t, std::uint64_t> line_key{k.entry, std::bit_cast<std::uint64_t>(k.width)};
      for (auto it = first_lines.begin(); !known && it != first_lines.end(); ++it)
        if (it->first == line_key) known = it->second;
      if (!known) {
        known = &of_line.try_emplace(line_key, kNone).first->second;  // (map nodes stay where they are)
        if (first_lines.size() < kFirstLines) first_lines.emplace_back(line_key, known);
      }
    } else if (!k.unique) {
      if (k.entry >= of_entry.size()) of_entry.resize(std::size_t{k.entry} + 1, kNone);
      known = &of_entry[k.entry];
    }
    if (known && *known != kNone) {
      paint = last = *known;
      continue;
    }
    paint = last = static_cast<std::uint32_t>(owner.size());
    owner.push_back(static_cast<std::uint32_t>(j));
    if (known) *known = paint;
  }
  const std::size_t count = owner.size();
  dst.paints.resize(count);
  parallel_for(count, kDirectShapeGrain, [&](std::size_t begin, std::size_t end) {
    for (std::size_t p = begin; p < end; ++p) write(dst.paints[p], owner[p]);
  });
}

// A run of circles held as columns: the shapes direct_shape_runs makes of the circles' nodes,
// held in the run's circle columns. With `own` the group is the caller's to change: a run of
// the whole group takes its geometry columns over (each value turned into the number its text
// reads back as, once the paint texts are written from them) instead of copying them.
void circle_column_run(const DirectRun& run, raster::svg::DirectShapeRun& dst, bool own) {
  const CircleColumns& c = *run.group->circles;
  const SceneMarkGroup& group = *run.group;
  const std::size_t n = run.end - run.begin;
  const bool wrapped = group.tooltips || group.hrefs || group.descriptions;
  dst.circle_paint.resize(n);
  if (wrapped) {
    dst.circle_wrappers.resize(n);
    dst.circle_elements.resize(n);
  }
  parallel_for(n, kDirectShapeGrain, [&](std::size_t begin, std::size_t end) {
    for (std::size_t j = begin; j < end; ++j) {
      const std::size_t i = run.begin + j;
      if (wrapped) {
        const NodeWrapping w = node_wrapping(group, i);
        dst.circle_wrappers[j] = w.wrappers;
        dst.circle_elements[j] = w.elements;
      }
      // 1: a paint text of its own, until counted below
      dst.circle_paint[j] = !repeats_paint(c.styles, c.style, i, j == 0);
    }
  });
  number_paints(
      n, [&](std::size_t j) -> std::uint32_t& { return dst.circle_paint[j]; },
      [&](std::size_t j) { return fill_paint(c.styles, c.style[run.begin + j]); }, dst,
      [&](std::string& text, std::size_t j) {
        const std::size_t i = run.begin + j;
        write_shape_style_attrs(text, c.styles[c.style[i]], c.cx[i], c.cy[i]);
      });
  if (own && run.begin == 0 && run.end == c.size()) {
    CircleColumns& mine = *const_cast<SceneMarkGroup&>(group).circles;
    parallel_for(n, kDirectShapeGrain, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) {
        mine.cx[i] = svg_number_value(mine.cx[i]);
        mine.cy[i] = svg_number_value(mine.cy[i]);
        mine.r[i] = svg_number_value(mine.r[i]);
      }
    });
    dst.circle_cx = std::move(mine.cx);
    dst.circle_cy = std::move(mine.cy);
    dst.circle_r = std::move(mine.r);
    return;
  }
  dst.circle_cx.resize(n);
  dst.circle_cy.resize(n);
  dst.circle_r.resize(n);
  parallel_for(n, kDirectShapeGrain, [&](std::size_t begin, std::size_t end) {
    for (std::size_t j = begin; j < end; ++j) {
      const std::size_t i = run.begin + j;
      dst.circle_cx[j] = svg_number_value(c.cx[i]);
      dst.circle_cy[j] = svg_number_value(c.cy[i]);
      dst.circle_r[j] = svg_number_value(c.r[i]);
    }
  });
}

// A run of rectangles held as columns (nodes of rectangles only, not of their labels): the
// shapes direct_shape_runs makes of their nodes.
void rect_column_run(const DirectRun& run, raster::svg::DirectShapeRun& dst) {
  const RectColumns& c = *run.group->rects;
  const std::size_t n = run.end - run.begin;
  const std::size_t first = c.node_at(run.begin).index;  // the rectangle of node run.begin
  dst.shapes.resize(n);
  parallel_for(n, kDirectShapeGrain, [&](std::size_t begin, std::size_t end) {
    for (std::size_t j = begin; j < end; ++j) {
      const std::size_t i = first + j;
      raster::svg::DirectShape& s = dst.shapes[j];
      const double v[] = {c.x[i], c.y[i], c.w[i], c.h[i]};
      set_direct_geometry(s, raster::svg::NodeKind::Rect, v, 4, c.corner_radius);
      const NodeWrapping w = node_wrapping(*run.group, run.begin + j);
      s.wrappers = w.wrappers;
      s.elements = w.elements;
      s.paint = !repeats_paint(c.styles, c.style, i, j == 0);  // 1: a paint text of its own, until counted below
    }
  });
  number_paints(
      n, [&](std::size_t j) -> std::uint32_t& { return dst.shapes[j].paint; },
      [&](std::size_t j) { return fill_paint(c.styles, c.style[first + j]); }, dst,
      [&](std::string& text, std::size_t j) {
        const std::size_t i = first + j;
        write_shape_style_attrs(text, c.styles[c.style[i]], c.x[i] + c.w[i] / 2, c.y[i] + c.h[i] / 2);
      });
}

// A run of lines held as columns: the shapes direct_shape_runs makes of their nodes.
void line_column_run(const DirectRun& run, raster::svg::DirectShapeRun& dst) {
  const LineColumns& c = *run.group->lines;
  const std::size_t n = run.end - run.begin;
  dst.shapes.resize(n);
  parallel_for(n, kDirectShapeGrain, [&](std::size_t begin, std::size_t end) {
    for (std::size_t j = begin; j < end; ++j) {
      const std::size_t i = run.begin + j;
      raster::svg::DirectShape& s = dst.shapes[j];
      const double v[] = {c.x1[i], c.y1[i], c.x2[i], c.y2[i]};
      set_direct_geometry(s, raster::svg::NodeKind::Line, v, 4);
      const NodeWrapping w = node_wrapping(*run.group, i);
      s.wrappers = w.wrappers;
      s.elements = w.elements;
      // 1: a stroke text of its own, until counted below
      s.paint = j == 0 || (c.style[i] != c.style[i - 1] && !(c.styles[c.style[i]] == c.styles[c.style[i - 1]]));
    }
  });
  number_paints(
      n, [&](std::size_t j) -> std::uint32_t& { return dst.shapes[j].paint; },
      [&](std::size_t j) { return PaintKey{false, false, c.style[run.begin + j], 0}; }, dst,
      [&](std::string& text, std::size_t j) { write_line_stroke_attrs(text, c.styles[c.style[run.begin + j]]); });
}

// A run of symbols of a group of symbol columns: the shapes direct_shape_runs makes of their
// nodes (append_symbol_nodes: each part of a symbol, a cross's two lines), read from the
// columns.
void symbol_column_run(const DirectRun& run, raster::svg::DirectShapeRun& dst) {
  const SymbolColumns& c = *run.group->symbols;
  const SceneMarkGroup& group = *run.group;
  const std::size_t n = run.end - run.begin;
  // Without wrappers the parts are held as columns (else as shapes).
  const bool columns = !(group.tooltips || group.hrefs || group.descriptions);
  // The first node of each mark of the run, counted from the run's first; held as columns, the
  // polygons before each chunk of marks.
  std::vector<std::uint32_t> at;
  at.reserve(std::min(n, c.size() - run.first_mark));
  std::vector<std::uint32_t> polygons_before;
  std::uint32_t polygons = 0;
  for (std::size_t i = run.first_mark, node = 0; node < n; ++i) {
    if (columns && at.size() % kDirectShapeGrain == 0) polygons_before.push_back(polygons);
    at.push_back(static_cast<std::uint32_t>(node));
    node += symbol_node_count(c.shape[i]);
    polygons += columns && symbol_is_polygon(c.shape[i]);
  }
  const std::size_t marks = at.size();
  // Per node (each written below): its mark, counted from the run's first, and the width of a
  // line part (others: 0).
  std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>> mark_of(n);
  std::vector<double, DefaultInitAllocator<double>> line_width(n);
  // Each node's paint, numbered below in shape order from these few bytes a node instead of
  // its whole shape: 0 paints as the node before, 1 a paint of its own, 2 a line's of its own.
  std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>> paint_of(n);
  if (columns) {
    dst.part_kind.resize(n);
    for (auto& col : dst.part_g) col.resize(n);
    dst.part_polygon.resize(n);
    dst.polygons.add(polygons);
  } else {
    dst.shapes.resize(n);
  }
  // Whether part `q` of mark i paints as part `prev` of mark `prev_mark`, the node before it.
  auto same_paint = [&](const SymbolPart& q, std::size_t i, const SymbolPart& prev, std::size_t prev_mark) {
    const bool line = q.kind == SymbolPart::Kind::Line;
    if (line != (prev.kind == SymbolPart::Kind::Line)) return false;
    const ShapeStyle &own = c.styles[c.style[i]], &before = c.styles[c.style[prev_mark]];
    // (a line is drawn in its style's fill, or without one in its outline's colour)
    if (line) return own.fill == before.fill && (own.fill || own.stroke == before.stroke) && q.width == prev.width;
    return own.angle == 0 && before.angle == 0 && (c.style[i] == c.style[prev_mark] || own == before);
  };
  parallel_for(marks, kDirectShapeGrain, [&](std::size_t begin, std::size_t end) {
    SymbolPart parts[2], prev[2];
    int prev_count = 0;
    std::uint32_t polygon = columns ? polygons_before[begin / kDirectShapeGrain] : 0;
    for (std::size_t m = begin; m < end; ++m) {
      const std::size_t i = run.first_mark + m;
      const int count = symbol_parts(c.shape[i], c.cx[i], c.cy[i], c.r[i], parts);
      if (m == begin && m > 0)
        prev_count = symbol_parts(c.shape[i - 1], c.cx[i - 1], c.cy[i - 1], c.r[i - 1], prev);
      for (int k = 0; k < count; ++k) {
        const std::size_t j = at[m] + k;
        if (j >= n) break;
        const SymbolPart& q = parts[k];
        // The part's element: <circle>, <rect> (without rx, ry), <line> or <path> of its corners.
        static constexpr raster::svg::NodeKind kKinds[] = {raster::svg::NodeKind::Circle, raster::svg::NodeKind::Rect,
                                                           raster::svg::NodeKind::Line, raster::svg::NodeKind::Path};
        const bool is_polygon = q.kind == SymbolPart::Kind::Polygon;
        const int numbers = q.kind == SymbolPart::Kind::Circle ? 3 : is_polygon ? 2 * q.corners : 4;
        raster::svg::DirectShape s;
        set_direct_geometry(s, kKinds[static_cast<int>(q.kind)], q.p, numbers, 0, is_polygon ? q.corners : 0);
        if (columns) {
          dst.part_kind[j] = s.kind;
          if (is_polygon) {
            dst.polygons.put(polygon, s.corners, s.g);
            dst.part_polygon[j] = polygon++;
            std::fill(s.g, s.g + 4, 0.0);  // (a path's node geometry)
          }
          for (int v = 0; v < 4; ++v) dst.part_g[v][j] = s.g[v];
        } else {
          s.paint = 0;  // (numbered below, into shape_paint)
          const NodeWrapping w = node_wrapping(group, run.begin + j);
          s.wrappers = w.wrappers;
          s.elements = w.elements;
          dst.shapes[j] = s;
        }
        mark_of[j] = static_cast<std::uint32_t>(m);
        line_width[j] = q.width;
        const bool own = j == 0 || (k > 0 ? !same_paint(q, i, parts[k - 1], i) : !same_paint(q, i, prev[prev_count - 1], i - 1));
        paint_of[j] = own ? (q.kind == SymbolPart::Kind::Line ? 2 : 1) : 0;
      }
      std::copy(parts, parts + count, prev);
      prev_count = count;
    }
  });
  number_paints(
      n, [&](std::size_t j) -> std::uint32_t& { return paint_of[j]; },
      [&](std::size_t j) {
        const std::size_t i = run.first_mark + mark_of[j];
        if (paint_of[j] != 2) return fill_paint(c.styles, c.style[i]);
        return PaintKey{false, true, c.style[i], line_width[j]};
      },
      dst,
      [&](std::string& text, std::size_t j) {
        const std::size_t m = mark_of[j], i = run.first_mark + m;
        SymbolPart parts[2];
        symbol_parts(c.shape[i], c.cx[i], c.cy[i], c.r[i], parts);
        const SymbolPart& q = parts[j - at[m]];
        const ShapeStyle& style = c.styles[c.style[i]];
        if (q.kind == SymbolPart::Kind::Line) {
          write_line_stroke_attrs(text, symbol_line_style(style, q.width));
        } else {
          const auto [cx, cy] = symbol_part_centre(q);
          write_shape_style_attrs(text, style, cx, cy);
        }
      });
  dst.shape_paint = std::move(paint_of);
}

}  // namespace

namespace {

// direct_shape_runs; with `own` the groups the runs name are the caller's to change.
std::vector<raster::svg::DirectShapeRun> shape_runs(const std::vector<DirectRun>& runs, bool own) {
  std::vector<raster::svg::DirectShapeRun> out(runs.size());
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const DirectRun& run = runs[k];
    raster::svg::DirectShapeRun& dst = out[k];
    if (run.group->circles) {
      circle_column_run(run, dst, own);
      continue;
    }
    if (run.group->rects) {
      rect_column_run(run, dst);
      continue;
    }
    if (run.group->symbols) {
      symbol_column_run(run, dst);
      continue;
    }
    if (run.group->lines) {
      line_column_run(run, dst);
      continue;
    }
    const std::vector<SceneNode>& nodes = run.group->nodes;
    const std::size_t n = run.end - run.begin;
    dst.shapes.resize(n);
    // A shape has a paint text of its own unless it paints as the shape before it, neither of
    // them rotated (a rotated shape's transform names its own centre). The shapes are read on
    // the worker pool, each writing only its own entry; `paint` holds 1 for a shape with a
    // paint text of its own until the indices are counted below.
    parallel_for(n, kDirectShapeGrain, [&](std::size_t begin, std::size_t end) {
      for (std::size_t j = begin; j < end; ++j) {
        const std::size_t i = run.begin + j;
        raster::svg::DirectShape& s = dst.shapes[j];
        node_shape(nodes[i], s);
        const NodeWrapping w = node_wrapping(*run.group, i);
        s.wrappers = w.wrappers;
        s.elements = w.elements;
        s.paint = j == 0 || !same_node_paint(nodes[i - 1], nodes[i]);
      }
    });
    // The paint indices in shape order, then the paint texts, each into its own slot.
    number_paints(
        n, [&](std::size_t j) -> std::uint32_t& { return dst.shapes[j].paint; },
        [](std::size_t) { return unique_paint(); }, dst,
        [&](std::string& text, std::size_t j) { write_node_paint(text, nodes[run.begin + j]); });
  }
  return out;
}

}  // namespace

std::vector<raster::svg::DirectShapeRun> direct_shape_runs(const std::vector<DirectRun>& runs) {
  return shape_runs(runs, false);
}

namespace {

std::vector<raster::svg::PathData> polyline_paths(const std::vector<const PolylineNode*>& lines) {
  std::vector<raster::svg::PathData> out(lines.size());
  parallel_chunks(lines.size(), [&](std::size_t k) {
    // The path the reader reads from the polyline's points text: a move to the first point, a
    // line to each other, every number as read back from its text.
    const auto& points = lines[k]->points;
    raster::svg::PathData& path = out[k];
    path.verbs.assign(points.size(), raster::svg::PathData::Line);
    if (!points.empty()) path.verbs[0] = raster::svg::PathData::Move;
    path.pts.resize(2 * points.size());
    constexpr std::size_t kBlock = 16;  // points a call of svg_number_values takes (32 numbers)
    double v[2 * kBlock];
    for (std::size_t i = 0; i < points.size(); i += kBlock) {
      const std::size_t m = std::min(kBlock, points.size() - i);
      for (std::size_t j = 0; j < m; ++j) v[2 * j] = points[i + j].first, v[2 * j + 1] = points[i + j].second;
      svg_number_values(v, static_cast<int>(2 * m), path.pts.data() + 2 * i);
    }
  });
  return out;
}

}  // namespace

Result<raster::svg::Document, std::string> read_scene_document(Scene scene, bool embed_fonts) {
  DirectNodes direct;
  if (!scene_names_direct_marker(scene)) direct.take = &take_direct_node;
  std::string text = write_svg_document(scene, embed_fonts, direct);
  // The runs never read the rows behind the marks: those go before the runs are made.
  for (ScenePanel& p : scene.panels)
    for (SceneMarkGroup& g : p.marks) g.data_indices.reset();
  // The scene is this function's own: the runs may take its circle columns over.
  std::vector<raster::svg::DirectShapeRun> runs = shape_runs(direct.runs, true);
  direct.runs = {};
  const std::vector<raster::svg::PathData> polylines = polyline_paths(direct.polylines);
  direct.polylines = {};
  scene = Scene{};
  return raster::svg::parse_svg_in_place(text, runs, polylines);
}

}  // namespace tvx::output
