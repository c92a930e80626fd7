// render_png reads the chart's SVG with the circle and rect mark nodes handed over as values:
// the document must be the one the reader makes of render_svg's text, field for field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "base/parallel.hpp"
#include "output/direct_shapes.hpp"
#include "output/interactive.hpp"
#include "output/svg_writer.hpp"
#include "raster/rasterize.hpp"
#include "raster/svg_document.hpp"

namespace tvx::output {
namespace {

using namespace render;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expect_same_transform(const raster::svg::Transform& a, const raster::svg::Transform& b) {
  for (auto [x, y] : {std::pair{a.a, b.a}, {a.b, b.b}, {a.c, b.c}, {a.d, b.d}, {a.e, b.e}, {a.f, b.f}})
    EXPECT_TRUE(same_bits(x, y));
}

void expect_same_documents(const raster::svg::Document& a, const raster::svg::Document& b) {
  EXPECT_TRUE(same_bits(a.width, b.width) && same_bits(a.height, b.height));
  ASSERT_EQ(a.nodes.size(), b.nodes.size());
  for (std::size_t i = 0; i < a.nodes.size(); ++i) {
    const raster::svg::Node &x = a.nodes[i], &y = b.nodes[i];
    EXPECT_EQ(x.kind, y.kind) << i;
    EXPECT_EQ(x.blend, y.blend) << i;
    EXPECT_EQ(x.has_transform, y.has_transform) << i;
    EXPECT_EQ(x.opacity, y.opacity) << i;
    EXPECT_EQ(x.end, y.end) << i;
    EXPECT_EQ(x.transform, y.transform) << i;
    EXPECT_EQ(x.clip, y.clip) << i;
    EXPECT_EQ(x.style, y.style) << i;
    if (x.kind == raster::svg::NodeKind::Path) {
      // The same path, a PathData's or a polygon's of the store.
      const raster::svg::PathView p = a.path(x.data), q = b.path(y.data);
      EXPECT_TRUE(std::equal(p.verbs.begin(), p.verbs.end(), q.verbs.begin(), q.verbs.end())) << i;
      EXPECT_TRUE(std::equal(p.pts.begin(), p.pts.end(), q.pts.begin(), q.pts.end(), same_bits)) << i;
      EXPECT_EQ(p.arcs.size(), q.arcs.size()) << i;
    } else {
      EXPECT_EQ(x.data, y.data) << i;
    }
    for (int k = 0; k < 6; ++k)
      EXPECT_TRUE(same_bits(x.g[k], y.g[k])) << i << " g" << k << " " << x.g[k] << " " << y.g[k];
  }
  ASSERT_EQ(a.transforms.size(), b.transforms.size());
  for (std::size_t i = 0; i < a.transforms.size(); ++i) expect_same_transform(a.transforms[i], b.transforms[i]);
  EXPECT_EQ(a.styles, b.styles);
  EXPECT_EQ(a.gradients.size(), b.gradients.size());
  EXPECT_EQ(a.paths.size() + a.polygons.size(), b.paths.size() + b.polygons.size());
  ASSERT_EQ(a.clips.size(), b.clips.size());
  for (std::size_t i = 0; i < a.clips.size(); ++i) {
    ASSERT_EQ(a.clips[i].shapes.size(), b.clips[i].shapes.size());
    for (std::size_t k = 0; k < a.clips[i].shapes.size(); ++k)
      for (int j = 0; j < 6; ++j) EXPECT_TRUE(same_bits(a.clips[i].shapes[k].g[j], b.clips[i].shapes[k].g[j]));
  }
  ASSERT_EQ(a.texts.size(), b.texts.size());
  for (std::size_t i = 0; i < a.texts.size(); ++i) {
    ASSERT_EQ(a.texts[i].runs.size(), b.texts[i].runs.size());
    for (std::size_t k = 0; k < a.texts[i].runs.size(); ++k) {
      EXPECT_EQ(a.texts[i].runs[k].text, b.texts[i].runs[k].text);
      EXPECT_EQ(a.texts[i].runs[k].style, b.texts[i].runs[k].style);
    }
  }
  EXPECT_EQ(a.images.size(), b.images.size());
}

// The document with each MarkRun node replaced by the leaf nodes it stands for.
raster::svg::Document unfold_mark_runs(const raster::svg::Document& d) {
  raster::svg::Document out = d;
  out.nodes.clear();
  out.mark_runs.clear();
  std::vector<std::uint32_t> moved(d.nodes.size() + 1);
  std::size_t at = 0;
  for (std::size_t i = 0; i < d.nodes.size(); ++i) {
    moved[i] = static_cast<std::uint32_t>(at);
    at += d.nodes[i].kind == raster::svg::NodeKind::MarkRun ? d.mark_runs[d.nodes[i].data].size() : 1;
  }
  moved[d.nodes.size()] = static_cast<std::uint32_t>(at);
  for (std::size_t i = 0; i < d.nodes.size(); ++i) {
    const raster::svg::Node& n = d.nodes[i];
    if (n.kind != raster::svg::NodeKind::MarkRun) {
      out.nodes.push_back(n);
      out.nodes.back().end = moved[n.end];
      continue;
    }
    const raster::svg::MarkRun& r = d.mark_runs[n.data];
    for (std::size_t k = 0; k < r.size(); ++k) {
      raster::svg::Node leaf;
      r.node(k, leaf);
      leaf.end = static_cast<std::uint32_t>(out.nodes.size() + 1);
      out.nodes.push_back(leaf);
    }
  }
  return out;
}

// The document of the text alone, and the one read with the direct runs.
void expect_direct_reading_matches(const Scene& scene, bool fonts = false) {
  std::string text = write_svg_document(scene, fonts);
  auto plain = raster::svg::parse_svg(text);
  ASSERT_TRUE(plain.ok()) << plain.error();
  auto direct = read_scene_document(scene, fonts);
  ASSERT_TRUE(direct.ok()) << direct.error();
  expect_same_documents(plain.value(), unfold_mark_runs(direct.value()));
}

ShapeStyle style(std::optional<Color> fill, std::optional<Color> stroke = std::nullopt, double width = 0) {
  ShapeStyle s;
  s.fill = fill;
  s.stroke = stroke;
  s.stroke_width = width;
  return s;
}

Scene base_scene() {
  Scene s;
  s.width = 300;
  s.height = 200;
  ScenePanel p;
  p.plot_area = p.clip = Rect{10, 10, 280, 180};
  s.panels.push_back(std::move(p));
  return s;
}

TEST(DirectShapes, EveryStyleAndGeometryCaseReadsAsItsText) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  Scene scene = base_scene();
  SceneMarkGroup g;
  g.kind = SceneMarkKind::Point;
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(-20, 320);
  for (int i = 0; i < 300; ++i) {
    ShapeStyle s = style(Color{static_cast<std::uint8_t>(i), 99, 235, static_cast<std::uint8_t>(255 - i % 7)});
    if (i % 3 == 0) s = style(std::nullopt, Color{0, 0, 0, 255}, 1.25);
    if (i % 5 == 0) s.stroke_dash = std::vector<double>{6, 3};
    if (i % 7 == 0) s.fill_opacity = 0.3;
    if (i % 11 == 0) s.stroke_opacity = 0.45;
    if (i % 13 == 0) s.angle = 17.5;
    if (i % 17 == 0) s.opacity = 0.5;
    if (i % 10 < 6) g.nodes.push_back(CircleNode{u(rng), u(rng), std::abs(u(rng)) / 40, s});
    else g.nodes.push_back(RectNode{u(rng), u(rng), u(rng) / 9, u(rng) / 9, (i % 4) * 1.7, s});
  }
  // Edge values: ties of the number text, huge, tiny, non-finite, degenerate sizes.
  for (double v : {0.0005, 1.0005, -2.0015, 1e13 + 0.5, 1e300, -1e300, 4e-4, -0.0, nan, inf, -inf, 123456789.1234}) {
    g.nodes.push_back(CircleNode{v, 50, 3, style(Color{1, 2, 3, 255})});
    g.nodes.push_back(CircleNode{50, 50, v, style(Color{1, 2, 3, 255})});
    g.nodes.push_back(RectNode{20, v, 10, v, v, style(Color{4, 5, 6, 255})});
  }
  g.nodes.push_back(RectNode{1, 1, 4, 6, 10, style(Color{7, 8, 9, 255})});  // radius beyond half the sides
  g.nodes.push_back(RectNode{1, 1, -4, 6, 1, style(Color{7, 8, 9, 255})});
  scene.panels[0].marks.push_back(std::move(g));
  expect_direct_reading_matches(scene);
}

// Large runs are held as one MarkRun node each; unfolded they are the text's nodes, and they
// draw the same pixels (stamped markers, opacities, shapes too small or too large to stamp,
// symbols of every shape mixed in one run, marks whose colour changes from one to the next
// with colours and sizes first seen late in the run).
TEST(DirectShapes, LargeRunsReadAsMarkRunsAndDrawAsTheirNodes) {
  Scene scene = base_scene();
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> u(-20, 320);
  SceneMarkGroup points;
  points.kind = SceneMarkKind::Point;
  SceneMarkGroup rects;
  rects.kind = SceneMarkKind::Rect;
  for (int i = 0; i < 40000; ++i) {
    ShapeStyle s = style(Color{static_cast<std::uint8_t>(i % 4 * 60), 99, 235, 255});
    if (i % 9 == 0) s.opacity = (i % 5) / 4.0;
    const double r = i % 101 == 0 ? 0 : i % 97 == 0 ? 45 : 2.5 + (i % 3);
    points.nodes.push_back(CircleNode{u(rng), u(rng), r, s});
    if (i < 30000) rects.nodes.push_back(RectNode{u(rng), u(rng), 1.0 + i % 4, i % 83 == 0 ? 0 : 3.5, 0, s});
  }
  // Symbols and circles whose paints come from a small table, the entries taken in turn (a
  // paint text shared by marks apart from each other); some of the circles rotated.
  SceneMarkGroup symbols;
  symbols.kind = SceneMarkKind::Point;
  SymbolColumns& y = symbols.symbols.emplace();
  SceneMarkGroup turns;
  turns.kind = SceneMarkKind::Point;
  CircleColumns& t = turns.circles.emplace();
  for (int e = 0; e < 5; ++e) {
    ShapeStyle s = style(Color{static_cast<std::uint8_t>(e * 50), 40, 90, 255});
    if (e == 1) s.opacity = 0.5;
    if (e == 3) s.fill = std::nullopt, s.stroke = Color{0, 0, 0, 255}, s.stroke_width = 1;
    y.styles.push_back(s);
    if (e == 4) s.angle = 30;
    t.styles.push_back(s);
  }
  for (int i = 0; i < 24000; ++i) {
    y.cx.push_back(u(rng));
    y.cy.push_back(u(rng));
    y.r.push_back(i % 89 == 0 ? 0 : i % 91 == 0 ? 40 : 2 + (i % 4) * 0.75);
    y.shape.push_back(static_cast<PointShape>(i % 8 + (i % 8 == 0 && i % 3 == 0)));
    y.style.push_back(static_cast<std::uint32_t>(i * 7 % 5));
    if (i >= 9000) continue;
    t.cx.push_back(u(rng));
    t.cy.push_back(u(rng));
    t.r.push_back(2.5);
    t.style.push_back(static_cast<std::uint32_t>(i % 200 < 100 ? 2 : i * 3 % 5));
  }
  // More colours than a chunk keeps stamps for, a new one every 2000 marks after the first
  // 30000 and a new size after 50000: the marks whose stamps are to be made stop the stamping
  // of the run in between, and the queue of blits fills up during it.
  SceneMarkGroup many;
  many.kind = SceneMarkKind::Point;
  for (int i = 0; i < 70000; ++i) {
    const int colours = i < 30000 ? 8 : 8 + (i - 30000) / 2000;
    const int c = i % colours;
    ShapeStyle s = style(Color{static_cast<std::uint8_t>(c * 9), static_cast<std::uint8_t>(255 - c * 7),
                               static_cast<std::uint8_t>(c % 5 * 50), 255});
    if (i % 17 == 0) s.opacity = 0.5;
    const double r = i > 50000 && i % 31 == 0 ? 4.25 : 2.5;
    many.nodes.push_back(CircleNode{u(rng), u(rng), r, s});
  }
  scene.panels[0].marks.push_back(std::move(points));
  scene.panels[0].marks.push_back(std::move(rects));
  scene.panels[0].marks.push_back(std::move(symbols));
  scene.panels[0].marks.push_back(std::move(turns));
  scene.panels[0].marks.push_back(std::move(many));
  // Runs of symbols that all draw: of every shape, of polygons, circles or squares alone.
  for (const std::vector<PointShape> shapes : {std::vector<PointShape>{}, {PointShape::Diamond, PointShape::TriangleDown},
                                               {PointShape::Circle}, {PointShape::Square}}) {
    SceneMarkGroup drawn;
    drawn.kind = SceneMarkKind::Point;
    SymbolColumns& d = drawn.symbols.emplace();
    d.styles = {style(Color{200, 40, 90, 255}), style(Color{20, 140, 90, 255})};
    for (int i = 0; i < 3000; ++i) {
      d.cx.push_back(u(rng)), d.cy.push_back(u(rng)), d.r.push_back(2 + (i % 3) * 0.5);
      d.shape.push_back(shapes.empty() ? static_cast<PointShape>(i % 8) : shapes[i % shapes.size()]);
      d.style.push_back(static_cast<std::uint32_t>(i / 7 % 2));
    }
    scene.panels[0].marks.push_back(std::move(drawn));
  }
  expect_direct_reading_matches(scene);
  auto direct = read_scene_document(scene, false);
  ASSERT_TRUE(direct.ok());
  EXPECT_EQ(direct.value().mark_runs.size(), 8u);  // the rotated circles are nodes
  EXPECT_EQ(direct.value().mark_runs[2].kind_of.size(), direct.value().mark_runs[2].size());
  EXPECT_EQ(direct.value().mark_runs[4].kind_of.size(), direct.value().mark_runs[4].size());
  EXPECT_EQ(direct.value().mark_runs[5].kind, raster::svg::NodeKind::Path);
  EXPECT_EQ(direct.value().mark_runs[4].stride, 4u);
  EXPECT_EQ(direct.value().mark_runs[6].stride, 3u);
  // One paint text per entry (a line's per entry and width), a rotated circle's its own.
  DirectNodes listed;
  listed.take = &take_direct_node;
  write_svg_document(scene, false, listed);
  const auto runs = direct_shape_runs(listed.runs);
  ASSERT_EQ(runs.size(), 9u);
  for (std::size_t k = 5; k < 9; ++k) EXPECT_TRUE(runs[k].parts()) << k;  // symbols without wrappers: columns
  EXPECT_LE(runs[2].paints.size(), 5u + 5u * 12u);  // six sizes, two line widths each
  EXPECT_LT(runs[3].paints.size(), 2000u);
  auto plain = raster::svg::parse_svg(write_svg_document(scene, false));
  ASSERT_TRUE(plain.ok());
  auto a = raster::render_document_png(plain.value(), 300, 200, 2.0);
  ASSERT_TRUE(a.ok());
  // The same bytes whatever the number of workers reading and drawing.
  for (std::size_t limit : {1, 2, 3, 0}) {
    set_worker_limit(limit);
    auto d = read_scene_document(scene, false);
    ASSERT_TRUE(d.ok());
    auto b = raster::render_document_png(d.value(), 300, 200, 2.0);
    ASSERT_TRUE(b.ok());
    EXPECT_TRUE(a.value() == b.value()) << limit;
  }
  set_worker_limit(0);
}

// A bare run of a few marks is one MarkRun node too; fewer than that go one by one.
TEST(DirectShapes, SmallBareRunsAreOneMarkRun) {
  Scene scene = base_scene();
  SceneMarkGroup points;
  for (int i = 0; i < 20; ++i) points.nodes.push_back(CircleNode{i * 9.0, 5, 2, style(Color{0, 0, 255, 255})});
  SceneMarkGroup ticks;
  ticks.kind = SceneMarkKind::Tick;
  LineColumns& l = ticks.lines.emplace();
  for (int i = 0; i < 20; ++i) l.push(i * 7.0, 40, i * 7.0, 48, LineStyle{});
  SceneMarkGroup few;
  for (int i = 0; i < 3; ++i) few.nodes.push_back(CircleNode{i * 9.0, 80, 2, style(Color{0, 200, 0, 255})});
  scene.panels[0].marks = {std::move(points), std::move(ticks), std::move(few)};
  expect_direct_reading_matches(scene);
  auto direct = read_scene_document(scene, false);
  ASSERT_TRUE(direct.ok());
  ASSERT_EQ(direct.value().mark_runs.size(), 2u);
  EXPECT_EQ(direct.value().mark_runs[1].kind, raster::svg::NodeKind::Line);
}

TEST(DirectShapes, WrappersBlendCapsAndMixedNodes) {
  Scene scene = base_scene();
  SceneMarkGroup g;
  g.kind = SceneMarkKind::Bar;
  g.blend = BlendMode::Additive;
  g.stroke_cap = StrokeCap::Round;
  g.stroke_join = StrokeJoin::Bevel;
  for (int i = 0; i < 40; ++i) g.nodes.push_back(RectNode{i * 5.0, 10, 4, 30, 0, style(Color{200, 0, 0, 255})});
  g.nodes[10] = PathNode{{path::MoveTo{0, 0}, path::LineTo{5, 5}, path::LineTo{0, 5}, path::Close{}}, true,
                         style(Color{0, 200, 0, 255})};
  g.nodes[20] = LineNode{0, 0, 9, 9, LineStyle{}};
  // Lines: equal strokes in a row, a dash, a translucent stroke.
  LineStyle dashed;
  dashed.color = Color{0, 0, 200, 255};
  dashed.width = 2;
  dashed.dash = std::vector<double>{4, 2};
  LineStyle faint = dashed;
  faint.dash = {};
  faint.stroke_opacity = 0.4;
  g.nodes[21] = LineNode{10, 0, 10, 50, dashed};
  g.nodes[22] = LineNode{12, 0, 12, 50, dashed};
  g.nodes[23] = LineNode{14, 0, 14, 50, faint};
  g.tooltips = std::vector<Tooltip>(40);
  for (int i = 0; i < 40; i += 2) (*g.tooltips)[i].fields.push_back(TooltipField{"v", std::to_string(i)});
  g.hrefs = std::vector<std::optional<std::string>>(40);
  for (int i = 0; i < 40; i += 3) (*g.hrefs)[i] = "https://example.com/" + std::to_string(i);
  g.descriptions = std::vector<std::optional<std::string>>(35, std::optional<std::string>("d"));
  g.node_rows = std::vector<std::uint64_t>();
  for (std::uint64_t i = 0; i < 40; ++i) g.node_rows->push_back(i < 30 ? i : i + 20);  // rows past the lists
  scene.panels[0].marks.push_back(std::move(g));
  // A second panel, a text group and a plain group after it.
  ScenePanel p2 = scene.panels[0];
  p2.id = 1;
  p2.marks[0].kind = SceneMarkKind::Label;
  SceneMarkGroup plain;
  plain.kind = SceneMarkKind::Point;
  for (int i = 0; i < 10; ++i) plain.nodes.push_back(CircleNode{i * 9.0, 5, 2, style(Color{0, 0, 255, 128})});
  p2.marks.push_back(std::move(plain));
  scene.panels.push_back(std::move(p2));
  expect_direct_reading_matches(scene);
  expect_direct_reading_matches(scene, true);
}

TEST(DirectShapes, StyleSheetRulesInRawMarkupApplyToTheShapes) {
  Scene scene = base_scene();
  scene.title.push_back(RawNode{"<style>circle{fill:green;opacity:0.5} g{display:inline} a{opacity:0.9} "
                                "line{stroke:red;fill:blue} path{fill:orange}</style>",
                                RawAnchor::Chrome});
  SceneMarkGroup g;
  for (int i = 0; i < 20; ++i) g.nodes.push_back(CircleNode{i * 9.0, 5, 2, style(Color{0, 0, 255, 255})});
  for (int i = 0; i < 5; ++i) g.nodes.push_back(LineNode{i * 9.0, 5, i * 9.0, 25, LineStyle{}});
  g.hrefs = std::vector<std::optional<std::string>>(25, std::optional<std::string>("#x"));
  scene.panels[0].marks.push_back(std::move(g));
  // Symbols of every shape under the same rules.
  SceneMarkGroup symbols;
  SymbolColumns& y = symbols.symbols.emplace();
  y.styles.push_back(style(Color{0, 0, 255, 255}));
  for (int i = 0; i < 16; ++i) {
    y.cx.push_back(20 + i * 15.0), y.cy.push_back(60), y.r.push_back(4);
    y.shape.push_back(static_cast<PointShape>(i % 8));
    y.style.push_back(0);
  }
  scene.panels[0].marks.push_back(std::move(symbols));
  expect_direct_reading_matches(scene);
}

// Mark polylines of many points are handed over as values, each point as read back from its
// number text (thousandths, ties and numbers too large for the short way to that, numbers that
// are not finite), wrapped or not; shorter ones go through the text. Markup that names the
// attribute that hands them over turns the shortcut off.
TEST(DirectShapes, LongPolylinesReadAsTheirPoints) {
  Scene scene = base_scene();
  SceneMarkGroup g;
  g.kind = SceneMarkKind::Line;
  std::mt19937 rng(2);
  std::uniform_real_distribution<double> u(0, 300);
  LineStyle line;
  line.color = Color{0, 90, 200, 255};
  line.width = 1.5;
  for (std::size_t count : {kDirectPolylinePoints - 1, kDirectPolylinePoints, std::size_t{3000}}) {
    PolylineNode n{{}, line};
    for (std::size_t i = 0; i < count; ++i) n.points.emplace_back(i * 0.1, u(rng));
    g.nodes.push_back(n);
  }
  PolylineNode odd{{}, line};
  for (int i = 0; i < 400; ++i) odd.points.emplace_back(i + 0.0005, -2.4995 - i);  // ties of thousandths
  odd.points[5] = {1e13 + 0.3, 7.1234567};                                        // beyond the short way
  odd.points[6] = {std::nan(""), std::numeric_limits<double>::infinity()};        // written as 0
  g.nodes.push_back(odd);
  g.tooltips = std::vector<Tooltip>(g.nodes.size());
  (*g.tooltips)[2].fields.push_back(TooltipField{"s", "walk"});
  scene.panels[0].marks.push_back(std::move(g));
  DirectNodes direct;
  direct.take = &take_direct_node;
  write_svg_document(scene, false, direct);
  EXPECT_EQ(direct.polylines.size(), 3u);
  expect_direct_reading_matches(scene);
  scene.title.push_back(RawNode{"<polyline data-tarvex-points=\"0\"/>", RawAnchor::Chrome});
  EXPECT_TRUE(scene_names_direct_marker(scene));
  expect_direct_reading_matches(scene);
}

TEST(DirectShapes, MarkupThatNamesTheMarkerTurnsTheShortcutOff) {
  Scene scene = base_scene();
  SceneMarkGroup g;
  for (int i = 0; i < 5; ++i) g.nodes.push_back(CircleNode{i * 9.0, 5, 2, style(Color{0, 0, 255, 255})});
  scene.panels[0].marks.push_back(g);
  EXPECT_FALSE(scene_names_direct_marker(scene));
  // A raw fragment that imitates the marker of run 0 before the real one.
  scene.title.push_back(RawNode{"<g data-tarvex-run=\"0\"/>", RawAnchor::Chrome});
  EXPECT_TRUE(scene_names_direct_marker(scene));
  expect_direct_reading_matches(scene);
  scene.title.clear();
  GroupNode imitation;
  imitation.attrs.emplace_back("data-tarvex-run", "0");
  scene.panels[0].annotations.push_back(GroupNode{{}, {std::move(imitation)}});
  EXPECT_TRUE(scene_names_direct_marker(scene));
  expect_direct_reading_matches(scene);
}

// Groups held as circle columns (a large one, written and read in chunks, and a small one with
// per-row wrappers), as rectangle columns (with cell labels), as symbol, line and text columns
// are written, read and packed exactly as their nodes are.
TEST(DirectShapes, MarkColumnsWriteReadAndPackAsTheirNodes) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  auto add = [](CircleColumns& c, double x, double y, double r, const ShapeStyle& s) {
    if (c.styles.empty() || !(c.styles.back() == s)) c.styles.push_back(s);
    c.cx.push_back(x);
    c.cy.push_back(y);
    c.r.push_back(r);
    c.style.push_back(static_cast<std::uint32_t>(c.styles.size() - 1));
  };
  Scene scene = base_scene();
  SceneMarkGroup big;
  big.kind = SceneMarkKind::Point;
  CircleColumns& c = big.circles.emplace();
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> u(-20, 320);
  for (int i = 0; i < 40000; ++i) {
    ShapeStyle s = style(Color{static_cast<std::uint8_t>(i / 700), 99, 235, 255});
    if (i / 500 % 9 == 4) s.angle = 20;  // rotated: a paint text of each circle's own
    if (i / 900 % 7 == 3) s.stroke_dash = std::vector<double>{6, 3}, s.stroke = Color{0, 0, 0, 255};
    if (i % 1000 == 999) s.opacity = 0.5;
    add(c, u(rng), u(rng), 1 + (i % 3) * 0.5, s);
  }
  for (double v : {0.0005, 1.0005, -2.0015, 1e13 + 0.5, 1e300, -0.0, nan, inf, -inf})
    add(c, v, 50, 3, style(Color{1, 2, 3, 255})), add(c, 50, 50, v, style(Color{1, 2, 3, 255}));
  big.data_indices = std::vector<std::uint64_t>(c.size());
  scene.panels[0].marks.push_back(std::move(big));
  SceneMarkGroup small;
  small.kind = SceneMarkKind::Point;
  CircleColumns& d = small.circles.emplace();
  for (int i = 0; i < 1200; ++i)
    add(d, i * 0.25, 40, 2, style(Color{0, 0, 255, static_cast<std::uint8_t>(i % 2 ? 255 : 128)}));
  small.tooltips = std::vector<Tooltip>(1200);
  for (int i = 0; i < 1200; ++i) (*small.tooltips)[i].fields.push_back(TooltipField{"v", std::to_string(i)});
  small.hrefs = std::vector<std::optional<std::string>>(1200);
  for (int i = 0; i < 1200; i += 7) (*small.hrefs)[i] = "https://example.com/" + std::to_string(i);
  small.data_indices = std::vector<std::uint64_t>(1200);
  scene.panels[0].marks.push_back(std::move(small));
  // Rectangles: rounded corners, rotated and plain paints, wrappers, past the writer's chunk.
  SceneMarkGroup rects;
  rects.kind = SceneMarkKind::Rect;
  RectColumns& r = rects.rects.emplace();
  r.corner_radius = 1.5;
  for (int i = 0; i < 20000; ++i) {
    ShapeStyle s = style(Color{200, static_cast<std::uint8_t>(i / 900), 0, 255}, Color{0, 0, 0, 255}, 0.5);
    if (i / 300 % 5 == 2) s.angle = 45;
    if (r.styles.empty() || !(r.styles.back() == s)) r.styles.push_back(s);
    r.x.push_back(u(rng));
    r.y.push_back(u(rng));
    r.w.push_back(3 + i % 4);
    r.h.push_back(i % 9 == 0 ? -2.0 : 5.0);
    r.style.push_back(static_cast<std::uint32_t>(r.styles.size() - 1));
  }
  rects.descriptions = std::vector<std::optional<std::string>>(20000);
  for (int i = 0; i < 20000; i += 11) (*rects.descriptions)[i] = "cell " + std::to_string(i);
  rects.data_indices = std::vector<std::uint64_t>(20000);
  scene.panels[0].marks.push_back(std::move(rects));

  // Symbols of every shape in runs, some rotated, past the writer's chunk; a cross is two
  // nodes, and the tooltips of some rows pair with each of their nodes.
  SceneMarkGroup symbols;
  symbols.kind = SceneMarkKind::Point;
  SymbolColumns& y = symbols.symbols.emplace();
  symbols.tooltips = std::vector<Tooltip>(30000);
  symbols.node_rows.emplace();
  for (int i = 0; i < 30000; ++i) {
    ShapeStyle s = style(Color{20, static_cast<std::uint8_t>(i / 500), 90, 255});
    if (i / 400 % 6 == 1) s.angle = 30;
    if (i % 777 == 0) s.stroke = Color{0, 0, 0, 255}, s.stroke_width = 1;
    if (y.styles.empty() || !(y.styles.back() == s)) y.styles.push_back(s);
    const bool plain = i >= 10000 && i < 14000;  // a long run of bare squares
    const auto shape = plain ? PointShape::Square : static_cast<PointShape>((i / 7 + (i % 11 == 0 ? 3 : 0)) % 8);
    y.cx.push_back(u(rng));
    y.cy.push_back(u(rng));
    y.r.push_back(2 + i % 4);
    y.shape.push_back(shape);
    y.style.push_back(static_cast<std::uint32_t>(y.styles.size() - 1));
    if (i % 3 == 0 && !plain) (*symbols.tooltips)[i].fields.push_back(TooltipField{"s", std::to_string(i)});
    symbols.node_rows->insert(symbols.node_rows->end(), shape == PointShape::Cross ? 2 : 1, i);
  }
  symbols.data_indices = std::vector<std::uint64_t>(30000);
  const std::size_t symbol_nodes = symbols.node_rows->size();
  scene.panels[0].marks.push_back(std::move(symbols));
  // Lines: strokes taken in turn from a small table, dashes and translucent strokes, past the
  // writer's chunk; a tick group with links on some rows.
  SceneMarkGroup lines;
  lines.kind = SceneMarkKind::Tick;
  LineColumns& l = lines.lines.emplace();
  for (int i = 0; i < 20000; ++i) {
    LineStyle s;
    s.color = Color{static_cast<std::uint8_t>(i % 4 * 60), 20, 20, 255};
    s.width = 1 + i % 3;
    if (i % 4 == 1) s.dash = std::vector<double>{3, 1};
    if (i % 4 == 2) s.stroke_opacity = 0.5;
    const double x = u(rng), y = u(rng);
    l.push(x, y, x + (i % 5), y + 6, s);
  }
  lines.hrefs = std::vector<std::optional<std::string>>(20000);
  for (int i = 0; i < 20000; i += 13) (*lines.hrefs)[i] = "https://example.com/t" + std::to_string(i);
  lines.data_indices = std::vector<std::uint64_t>(20000);
  scene.panels[0].marks.push_back(std::move(lines));
  SceneMarkGroup rules;
  rules.kind = SceneMarkKind::Rule;
  LineColumns& bare = rules.lines.emplace();
  for (int i = 0; i < 30000; ++i) {
    LineStyle s;
    s.color = Color{0, static_cast<std::uint8_t>(i % 3 * 90), 0, 255};
    bare.push(i * 0.01, 10, i * 0.01, 190, s);
  }
  rules.data_indices = std::vector<std::uint64_t>(30000);
  scene.panels[0].marks.push_back(std::move(rules));
  // Cells with labels on some of them (a label is the node after its cell's, sharing the
  // cell's row), past the writer's chunk; links on some rows.
  SceneMarkGroup cells;
  cells.kind = SceneMarkKind::Rect;
  RectColumns& h = cells.rects.emplace();
  h.label_style.anchor = TextAnchor::Middle;
  h.label_style.color = Color{20, 20, 20, 255};
  cells.node_rows.emplace();
  for (int i = 0; i < 18000; ++i) {
    ShapeStyle s = style(Color{static_cast<std::uint8_t>(i % 7 * 30), 120, 60, 255});
    if (h.styles.empty() || !(h.styles.back() == s)) h.styles.push_back(s);
    h.x.push_back(i % 150 * 2.0), h.y.push_back(i / 150 * 1.5), h.w.push_back(2), h.h.push_back(1.5);
    h.style.push_back(static_cast<std::uint32_t>(h.styles.size() - 1));
    cells.node_rows->push_back(i);
    if (i % 5 != 2 && i < 17000) {
      h.label_after.push_back(static_cast<std::uint32_t>(i));
      h.label_x.push_back(i % 150 * 2.0 + 1), h.label_y.push_back(i / 150 * 1.5 + 0.75);
      h.label_text.push_back(i % 9 ? std::to_string(i) : "<&>\"");
      cells.node_rows->push_back(i);
    }
  }
  cells.hrefs = std::vector<std::optional<std::string>>(18000);
  for (int i = 0; i < 18000; i += 17) (*cells.hrefs)[i] = "https://example.com/c" + std::to_string(i);
  cells.data_indices = std::vector<std::uint64_t>(18000);
  const std::size_t cell_nodes = h.node_count();
  scene.panels[0].marks.push_back(std::move(cells));
  // Texts: styles from a small table, escaped contents, descriptions on some rows, past the
  // writer's chunk.
  SceneMarkGroup texts;
  texts.kind = SceneMarkKind::Text;
  TextColumns& tx = texts.texts.emplace();
  for (int i = 0; i < 17000; ++i) {
    TextStyle ts;
    ts.font_size = 8 + i % 3;
    ts.angle = i % 4 == 0 ? 30 : 0;
    ts.color = Color{0, 0, static_cast<std::uint8_t>(i % 2 * 200), 255};
    ts.font_family = "Inter";
    tx.push(u(rng), u(rng), i % 10 ? std::to_string(i) : "a<b & \"c\"\nd", ts);
  }
  texts.descriptions = std::vector<std::optional<std::string>>(17000);
  for (int i = 0; i < 17000; i += 19) (*texts.descriptions)[i] = "text " + std::to_string(i);
  texts.data_indices = std::vector<std::uint64_t>(17000);
  scene.panels[0].marks.push_back(std::move(texts));
  // Placed labels, each with a leader line after it.
  SceneMarkGroup labels;
  labels.kind = SceneMarkKind::Label;
  TextColumns& lb = labels.texts.emplace();
  lb.leaders = true;
  lb.leader_style.color = Color{90, 90, 90, 128};
  lb.leader_style.width = 0.75;
  for (int i = 0; i < 500; ++i) {
    TextStyle ts;
    ts.anchor = TextAnchor::Middle;
    lb.push(i * 0.5, 40 + i % 7, "label " + std::to_string(i), ts);
    lb.leader_x1.push_back(i * 0.5), lb.leader_y1.push_back(50);
    lb.leader_x2.push_back(i * 0.5 + 3), lb.leader_y2.push_back(44 + i % 7);
  }
  labels.data_indices = std::vector<std::uint64_t>(500);
  scene.panels[0].marks.push_back(std::move(labels));
  // Symbols that are all circles pack as circles.
  SceneMarkGroup round;
  round.kind = SceneMarkKind::Point;
  SymbolColumns& o = round.symbols.emplace();
  for (int i = 0; i < 1500; ++i) {
    o.styles.push_back(style(Color{static_cast<std::uint8_t>(i % 250), 0, 0, 255}));
    o.cx.push_back(i * 0.2), o.cy.push_back(60), o.r.push_back(3);
    o.shape.push_back(PointShape::Circle);
    o.style.push_back(static_cast<std::uint32_t>(i));
  }
  round.data_indices = std::vector<std::uint64_t>(1500);
  scene.panels[0].marks.push_back(std::move(round));
  Scene nodes = scene;
  for (SceneMarkGroup& g : nodes.panels[0].marks) {
    materialize_mark_nodes(g);
    EXPECT_FALSE(g.circles);
    EXPECT_FALSE(g.symbols);
    EXPECT_FALSE(holds_columns(g));
  }
  EXPECT_EQ(nodes.panels[0].marks[0].nodes.size(), 40018u);
  EXPECT_EQ(nodes.panels[0].marks[2].nodes.size(), 20000u);
  EXPECT_FALSE(nodes.panels[0].marks[2].rects);
  EXPECT_EQ(nodes.panels[0].marks[3].nodes.size(), symbol_nodes);
  EXPECT_GT(symbol_nodes, 30000u);
  EXPECT_EQ(write_svg_document(scene, false), write_svg_document(nodes, false));
  expect_direct_reading_matches(scene);
  Scene a = scene, b = nodes;
  const std::vector<std::uint8_t> packed = pack_scene_instances(a);
  EXPECT_EQ(packed, pack_scene_instances(b));
  EXPECT_EQ(nodes.panels[0].marks[6].nodes.size(), cell_nodes);
  EXPECT_EQ(nodes.panels[0].marks[7].nodes.size(), 17000u);
  EXPECT_EQ(nodes.panels[0].marks[8].nodes.size(), 1000u);
  EXPECT_TRUE(a.panels[0].marks[9].nodes.empty() && !a.panels[0].marks[9].symbols);  // packed
  EXPECT_TRUE(a.panels[0].marks[3].symbols);  // not all circles: written as nodes
  EXPECT_TRUE(a.panels[0].marks[5].lines);  // lines are never packed: their JSON is written from the columns
  EXPECT_EQ(write_scene_json(a), write_scene_json(b));
}

TEST(DirectShapes, WriterListsRunsAndWritesOneMarkerEach) {
  Scene scene = base_scene();
  SceneMarkGroup g;
  for (int i = 0; i < 6; ++i) g.nodes.push_back(CircleNode{i * 9.0, 5, 2, style(Color{0, 0, 255, 255})});
  g.nodes[3] = PathNode{{path::MoveTo{0, 0}, path::LineTo{1, 1}}, false, style(std::nullopt)};
  scene.panels[0].marks.push_back(std::move(g));
  DirectNodes direct;
  direct.take = &take_direct_node;
  std::string text = write_svg_document(scene, false, direct);
  ASSERT_EQ(direct.runs.size(), 2u);
  EXPECT_EQ(direct.runs[0].begin, 0u);
  EXPECT_EQ(direct.runs[0].end, 3u);
  EXPECT_EQ(direct.runs[1].begin, 4u);
  EXPECT_EQ(direct.runs[1].end, 6u);
  EXPECT_NE(text.find("<g data-tarvex-run=\"0\"/><path"), std::string::npos);
  EXPECT_NE(text.find("/><g data-tarvex-run=\"1\"/></g>"), std::string::npos);
  EXPECT_EQ(text.find("<circle"), std::string::npos);
  // A reader given no runs takes the markers for empty groups.
  auto doc = raster::svg::parse_svg(text);
  ASSERT_TRUE(doc.ok());
}

}  // namespace
}  // namespace tvx::output
