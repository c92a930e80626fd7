#include <gtest/gtest.h>

#include "batch.hpp"
#include "render/axis_break.hpp"
#include "render/driver.hpp"
#include "render/inset_markup.hpp"
#include "render/scene_build.hpp"

namespace tvx::render {
namespace {

using namespace testing;

spec::BreakAxisSpec gaps_on(std::string axis, std::vector<std::pair<double, double>> gaps, double size = 10) {
  spec::BreakAxisSpec s;
  s.axis = std::move(axis);
  for (const auto& [a, z] : gaps) s.gaps.push_back({{a, std::nullopt}, {z, std::nullopt}});
  s.break_size = size;
  return s;
}

// A plot of 100 x 200 at (10, 20); x over [0, 10] and y over [0, 100], no range inset.
struct Panel {
  Rect plot{10, 20, 100, 200};
  ResolvedScale x{scale::make_linear_scale({0, 10}, {10, 110}, false, false)};
  ResolvedScale y{scale::make_linear_scale({0, 100}, {220, 20}, false, false)};
  layout::ThemeInputs theme;
};

TEST(AxisBreak, PiecesShareTheAxisLessOneBreakPerGap) {
  Panel p;
  auto b = prepare_axis_break(gaps_on("x", {{2, 3}, {6, 8}}), p.plot, p.x, p.y, p.theme);
  const AxisBreak& a = b.axis_break;
  ASSERT_EQ(a.segments.size(), 3u);
  // pieces of 20, 30 and 20 px share 100 - 2 * 10 = 80 px
  EXPECT_DOUBLE_EQ(a.segments[0].pixel_end, 10 + 80.0 * 2 / 7);
  EXPECT_DOUBLE_EQ(a.segments[1].pixel_start, 10 + 80.0 * 2 / 7 + 10);
  EXPECT_DOUBLE_EQ(a.segments[2].pixel_end, 110);
  ASSERT_EQ(a.break_positions.size(), 2u);
  EXPECT_DOUBLE_EQ(a.break_positions[0], 10 + 80.0 * 2 / 7 + 5);
  EXPECT_EQ(b.markers.size(), 4u);  // two slash lines per break
  EXPECT_DOUBLE_EQ(*a.map(45), 10 + 80.0 * 2 / 7 + 10 + 80.0 * 3 / 7 / 6);
  EXPECT_FALSE(a.map(10 + 22.5));
  EXPECT_DOUBLE_EQ(*a.map(5), 5);    // left of the plot: unchanged
  EXPECT_DOUBLE_EQ(*a.map(130), 130);
  EXPECT_FALSE(a.map(NAN));
  EXPECT_EQ(a.edge_toward(32.5, 0), 30);
  EXPECT_EQ(a.edge_toward(32.5, 100), 40);
  EXPECT_FALSE(a.edge_toward(32.5, 35));
  EXPECT_EQ(a.nearest_edge(31), 30);
  EXPECT_EQ(a.nearest_edge(39), 40);
}

TEST(AxisBreak, GapsAreClippedMergedAndLeadingOnesTakeTheMargin) {
  Panel p;
  // overlapping gaps merge; a gap reaching below the domain starts at the plot edge
  auto b = prepare_axis_break(gaps_on("y", {{-5, 10}, {50, 70}, {60, 80}, {90, 80}, {200, 300}}), p.plot, p.x, p.y,
                              p.theme);
  const AxisBreak& a = b.axis_break;
  ASSERT_EQ(a.gaps.size(), 2u);
  EXPECT_EQ(a.gaps[0], (std::pair{60.0, 120.0}));   // y 50..80 on the unbroken axis
  EXPECT_EQ(a.gaps[1], (std::pair{200.0, 220.0}));  // y 0..10, down to the plot bottom
  ASSERT_EQ(a.segments.size(), 2u);
  // the first piece starts at the axis start (the plot bottom) although a gap lies there
  EXPECT_DOUBLE_EQ(a.segments[0].pixel_start, 220);
  EXPECT_EQ(a.break_positions.size(), 1u);
  EXPECT_FALSE(a.map(219));
  // no gap left: the identity, and nothing to move
  auto none = prepare_axis_break(gaps_on("y", {{200, 300}, {NAN, NAN}}), p.plot, p.x, p.y, p.theme);
  EXPECT_TRUE(none.axis_break.moves_nothing());
  EXPECT_TRUE(none.markers.empty());
}

TEST(AxisBreak, CategoricalAxisDrawsMarkersButMovesNothing) {
  Panel p;
  ResolvedScale cat = ordinal_scale(scale::make_ordinal_scale({"a", "b"}, {10, 110}, 0));
  auto b = prepare_axis_break(gaps_on("x", {{0.4, 0.6}}), p.plot, cat, p.y, p.theme);
  EXPECT_FALSE(b.axis_break.movable);
  EXPECT_TRUE(b.axis_break.moves_nothing());
  EXPECT_EQ(b.markers.size(), 2u);
}

TEST(AxisBreak, NodesAreCutAtTheGaps) {
  Panel p;
  const AxisBreak a = prepare_axis_break(gaps_on("x", {{4, 6}}), p.plot, p.x, p.y, p.theme).axis_break;
  // a line with one end in the gap is cut at the gap's edge, on its own course
  SceneNode line = LineNode{10, 0, 60, 100, {}};
  remap_node_through_break(line, a);
  const auto& l = std::get<LineNode>(line.v);
  EXPECT_DOUBLE_EQ(l.x2, 55);  // the gap's left edge (x 50), moved
  EXPECT_DOUBLE_EQ(l.y2, 80);  // 40 px of 50 along the line
  // a rect with an edge in the gap ends at the edge; one inside it vanishes
  SceneNode bar = RectNode{20, 0, 35, 10, 0, {}};
  remap_node_through_break(bar, a);
  EXPECT_DOUBLE_EQ(std::get<RectNode>(bar.v).x, 21.25);
  EXPECT_DOUBLE_EQ(std::get<RectNode>(bar.v).w, 33.75);
  SceneNode inside = RectNode{52, 0, 5, 10, 0, {}};
  remap_node_through_break(inside, a);
  EXPECT_EQ(std::get<RectNode>(inside.v).w, 0);
  EXPECT_EQ(std::get<RectNode>(inside.v).x, kHiddenCoordinate);
  // an open path is split into sub-paths; a polyline into a group of polylines
  PathNode open;
  open.commands = {path::MoveTo{20, 0}, path::LineTo{60, 0}, path::LineTo{100, 0}};
  SceneNode pn = open;
  remap_node_through_break(pn, a);
  const auto& cmds = std::get<PathNode>(pn.v).commands;
  ASSERT_EQ(cmds.size(), 4u);
  EXPECT_DOUBLE_EQ(std::get<path::LineTo>(cmds[1]).x, 55);
  EXPECT_DOUBLE_EQ(std::get<path::MoveTo>(cmds[2]).x, 65);
  EXPECT_DOUBLE_EQ(std::get<path::LineTo>(cmds[3]).x, 98.75);
  SceneNode pl = PolylineNode{{{20, 0}, {60, 0}, {100, 0}}, {}};
  remap_node_through_break(pl, a);
  ASSERT_TRUE(std::holds_alternative<GroupNode>(pl.v));
  EXPECT_EQ(std::get<GroupNode>(pl.v).children.size(), 2u);
  // a filled outline keeps its shape: vertices in the gap go to the nearer edge
  PolygonNode poly;
  poly.rings = {{{20, 0}, {58, 0}, {58, 10}}};
  SceneNode pg = poly;
  remap_node_through_break(pg, a);
  EXPECT_DOUBLE_EQ(std::get<PolygonNode>(pg.v).rings[0][1].first, 55);
}

TEST(AxisBreak, TicksInGapsAreDropped) {
  Panel p;
  const AxisBreak a = prepare_axis_break(gaps_on("y", {{40, 60}}), p.plot, p.x, p.y, p.theme).axis_break;
  layout::AxisLayout axis;
  axis.orient = layout::AxisOrient::Left;
  std::vector<layout::AxisTick> ticks;
  for (double v : {0.0, 50.0, 100.0}) ticks.push_back(layout::AxisTick{220 - 2 * v, "t"});
  axis.ticks = ticks;
  break_axis_ticks(axis, {a});
  ASSERT_EQ(axis.ticks.size(), 2u);
  EXPECT_DOUBLE_EQ(axis.ticks[0].position, 220);
  EXPECT_DOUBLE_EQ(axis.ticks[1].position, 20);
  layout::AxisLayout bottom;
  bottom.orient = layout::AxisOrient::Bottom;
  bottom.ticks = ticks;
  break_axis_ticks(bottom, {a});
  EXPECT_EQ(bottom.ticks.size(), 3u);
}

TEST(InsetMarkup, SanitisedAndPrefixed) {
  auto m = sanitize_inset_markup(
      "  <?xml version=\"1.0\"?><!-- c --><svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "width=\"10\"><g viewBox=\"1 2 3 4\"><script>x()</script><use xlink:href=\"#a\"/><rect id=\"a\" onload=\"y()\" "
      "fill=\"url('#g')\" style=\"fill:url(http://e/x)\"/><![CDATA[a<b]]></g></svg>  ",
      "p-");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m.value().view_box, "1 2 3 4");
  EXPECT_EQ(m.value().content, "<g viewBox=\"1 2 3 4\"><use href=\"#p-a\"/><rect id=\"p-a\" fill=\"url(#p-g)\"/>a&lt;b</g>");
  auto frag = sanitize_inset_markup("hello <b>x</b><circle r=\"1\"/>", "p-");
  ASSERT_TRUE(frag.ok());
  EXPECT_EQ(frag.value().content, "hello <circle r=\"1\"/>");
  EXPECT_EQ(frag.value().view_box, "0 0 640 480");
  auto bad = sanitize_inset_markup("<svg><rect></svg>", "p-");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Start-end tags mismatch at offset 13");
}

// The chart's annotations go to the first panel that is drawn, whichever its index.
TEST(Annotations, FirstDrawnPanel) {
  spec::ChartSpec c;
  c.encoding.x = spec::EncodingSpec{"x"};
  c.encoding.y = spec::EncodingSpec{"y"};
  spec::FacetSpec f;
  f.field = "g";
  f.mode = spec::facet_mode::Wrap{2};
  c.facet = f;
  spec::ChartConfig config;
  spec::annotation::Text t;
  t.x = spec::CoordValue::Norm{0.5};
  t.y = spec::CoordValue::Norm{0.5};
  t.text = "note";
  config.annotations.push_back(spec::AnnotationSpec{t});
  auto b = batch({f64("x", {1, 2, 3, 4}), f64("y", {1, 2, 3, 4}), str("g", {"A", "A", "B", "B"})});
  auto request = make_render_request(layout::ThemeInputs{}, RenderConfig{}, config, 600, 300);
  ASSERT_TRUE(request.ok());
  auto prepared = prepare_and_layout(c, b, request.value());
  ASSERT_TRUE(prepared.ok());
  auto& p = prepared.value();
  ASSERT_EQ(p.layout.panels.size(), 2u);
  std::vector<RenderWarning> warnings;
  auto whole = build_scene(c, p.inputs, p.layout, p.theme, std::nullopt, warnings, config);
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole.value().panels[0].annotations.size(), 1u);
  EXPECT_TRUE(whole.value().panels[1].annotations.empty());
  p.layout.panels[0].plot_area.w = 0;
  auto scene = build_scene(c, p.inputs, p.layout, p.theme, std::nullopt, warnings, config);
  ASSERT_TRUE(scene.ok());
  ASSERT_EQ(scene.value().panels.size(), 1u);
  EXPECT_EQ(scene.value().panels[0].id, 1u);
  ASSERT_EQ(scene.value().panels[0].annotations.size(), 1u);
  EXPECT_EQ(std::get<TextNode>(scene.value().panels[0].annotations[0].v).content, "note");
}

// A panel of another size than the first one drawn has its marks placed by the scales as
// resolved for its own plot: the same positions as when it is the first panel drawn.
TEST(Panels, OfAnotherSizePlaceMarksAsResolvedThere) {
  spec::ChartSpec c;
  c.encoding.x = spec::EncodingSpec{"x"};
  c.encoding.y = spec::EncodingSpec{"y"};
  spec::FacetSpec f;
  f.field = "g";
  f.mode = spec::facet_mode::Wrap{2};
  c.facet = f;
  auto b = batch({f64("x", {1, 2, 3, 4}), f64("y", {1, 2, 3, 4}), str("g", {"A", "A", "B", "B"})});
  auto request = make_render_request(layout::ThemeInputs{}, RenderConfig{}, spec::ChartConfig{}, 600, 300);
  ASSERT_TRUE(request.ok());
  auto prepared = prepare_and_layout(c, b, request.value());
  ASSERT_TRUE(prepared.ok());
  auto& p = prepared.value();
  ASSERT_EQ(p.layout.panels.size(), 2u);
  Rect& second = p.layout.panels[1].plot_area;
  second = Rect{second.x + 3.25, second.y + 1.5, second.w * 0.6, second.h * 0.7};
  auto circles = [&](const Scene& scene, std::size_t panel) {
    SceneMarkGroup g = scene.panels.at(panel).marks.at(0);
    materialize_mark_nodes(g);
    std::vector<std::pair<double, double>> out;
    for (const auto& n : g.nodes) out.emplace_back(std::get<CircleNode>(n.v).cx, std::get<CircleNode>(n.v).cy);
    return out;
  };
  std::vector<RenderWarning> warnings;
  auto both = build_scene(c, p.inputs, p.layout, p.theme, std::nullopt, warnings, spec::ChartConfig{});
  ASSERT_TRUE(both.ok());
  p.layout.panels[0].plot_area.w = 0;
  auto alone = build_scene(c, p.inputs, p.layout, p.theme, std::nullopt, warnings, spec::ChartConfig{});
  ASSERT_TRUE(alone.ok());
  ASSERT_EQ(both.value().panels.size(), 2u);
  ASSERT_EQ(alone.value().panels.size(), 1u);
  const auto placed = circles(both.value(), 1), resolved = circles(alone.value(), 0);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed, resolved);
  for (const auto& [x, y] : placed) {
    EXPECT_TRUE(x > second.x && x < second.x + second.w) << x;
    EXPECT_TRUE(y > second.y && y < second.y + second.h) << y;
  }
}

}  // namespace
}  // namespace tvx::render
