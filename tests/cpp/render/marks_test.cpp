/*
 * Checks how marks, axes, legends and position offsets become scene nodes, by building small
 * inputs and comparing coordinates. The mark tests fill a Fixture with a record batch, an encoding
 * and scales, then call its build, which resolves the style and hands everything to
 * build_layer_marks. Bars, ticks and points come back as columns, so a test that reads nodes from
 * them calls materialize_mark_nodes first. The other tests call the path, link, style, annotation,
 * polar and guide functions directly. Pixel y grows downward, which is why scale ranges such as
 * {100, 0} run backwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "base/parallel.hpp"
#include "batch.hpp"
#include "color/palette.hpp"
#include "render/guides.hpp"
#include "render/marks/marks.hpp"
#include "render/position.hpp"
#include "render/scene_build.hpp"

namespace tvx::render {
namespace {

using namespace testing;

TEST(MarkHelpers, AnnularSector) {
  // Angles start at the top and run clockwise: angle 0 at radius 10 lies at (0, -10), and a
  // quarter turn ends at x = 10.
  auto c = annular_sector_path(0, 0, 0, 10, 0, M_PI / 2);
  ASSERT_EQ(c.size(), 4u);
  EXPECT_NEAR(std::get<path::MoveTo>(c[0]).y, -10, 1e-12);
  const auto& a = std::get<path::ArcTo>(c[1]);
  EXPECT_NEAR(a.x, 10, 1e-12);
  EXPECT_FALSE(a.large_arc);
  EXPECT_TRUE(a.sweep);
  EXPECT_TRUE(std::holds_alternative<path::LineTo>(c[2]));
  // With an inner radius the path needs a second arc back along the hole. 1.5 pi is more than half
  // a turn, so both arcs must carry the large-arc flag, or the short way round would be drawn.
  auto donut = annular_sector_path(0, 0, 5, 10, 0, 1.5 * M_PI);
  ASSERT_EQ(donut.size(), 5u);
  EXPECT_TRUE(std::get<path::ArcTo>(donut[1]).large_arc && std::get<path::ArcTo>(donut[3]).large_arc);
  // An arc whose start and end points coincide draws nothing, so a full turn is split into more
  // commands, seven here. The arc at index 4 runs the opposite way to the outer edge.
  auto ring = annular_sector_path(0, 0, 5, 10, 0, 2 * M_PI);
  ASSERT_EQ(ring.size(), 7u);
  EXPECT_FALSE(std::get<path::ArcTo>(ring[4]).sweep);
}

TEST(MarkHelpers, AreaPath) {
  std::vector<std::pair<double, double>> pts{{0, 0}, {10, 5}};
  // "step-after" holds the old y up to the next x and then jumps, so the corner between (0, 0) and
  // (10, 5) is (10, 0).
  auto c = append_area_path(pts, std::string("step-after"));
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(std::get<path::LineTo>(c[1]).x, 10);
  EXPECT_EQ(std::get<path::LineTo>(c[1]).y, 0);
  EXPECT_TRUE(append_area_path({}, std::nullopt).empty());
  // "step" takes one command more than "step-after" for the same two points, four instead of
  // three.
  EXPECT_EQ(append_area_path(pts, std::string("step")).size(), 4u);
}

TEST(MarkHelpers, SafeLinks) {
  // A link passes when it has no scheme or one that is accepted, compared without regard to case.
  // The colon in "rel?q=1:2" follows a question mark, so it does not end a scheme.
  for (const char* ok : {"https://a.example", "HTTP://a", "mailto:x@y", "/rel/path", "rel?q=1:2", "#frag", "//host/p",
                         ""})
    EXPECT_TRUE(safe_link(ok)) << ok;
  // URL parsers drop tabs inside a link and control characters or spaces before it, so
  // "java\tscript:x" still names a script scheme. The check has to see through these as well as
  // through upper case.
  for (const char* bad : {"javascript:alert(1)", " JavaScript:x", "java\tscript:x", "data:text/html,x",
                          "file:///etc/passwd", "vbscript:x", "\x01javascript:x"})
    EXPECT_FALSE(safe_link(bad)) << bad;
}

TEST(MarkStyle, Resolution) {
  layout::ThemeInputs t;
  EXPECT_EQ(resolve_mark_style(spec::MarkType::Point, std::nullopt, t).color.a, 255);
  // Theme opacity goes into the alpha of point marks: 0.5 * 255 = 127.5, rounded to 128. Line
  // marks ignore it and stay at 255.
  t.opacity = 0.5;
  EXPECT_EQ(resolve_mark_style(spec::MarkType::Point, std::nullopt, t).color.a, 128);
  EXPECT_EQ(resolve_mark_style(spec::MarkType::Line, std::nullopt, t).color.a, 255);
  // A negative theme opacity is clamped, giving alpha 0 and not a wrapped byte.
  t.opacity = -1;
  EXPECT_EQ(resolve_mark_style(spec::MarkType::Point, std::nullopt, t).color.a, 0);
  layout::ThemeInputs d;
  auto rule = resolve_mark_style(spec::MarkType::Rule, std::nullopt, d);
  EXPECT_EQ(*rule.stroke_dash, (std::vector<double>{4, 4}));
  spec::MarkKwargsSpec m;
  m.stroke = "reddish";  // no colour: the style stays unset
  // An opacity given on the mark is carried in the style as written, so 3 comes out as 3 and is
  // not clamped at this stage.
  m.opacity = 3;
  // A "theme:" fill is looked up in the theme inputs, here the label colour, instead of being
  // parsed as a colour.
  m.fill = "theme:label";
  auto s = resolve_mark_style(spec::MarkType::Point, m, d);
  EXPECT_FALSE(s.stroke);
  EXPECT_FALSE(s.stroke_explicit);
  m.stroke = "Red";  // a colour name
  EXPECT_EQ(*resolve_mark_style(spec::MarkType::Point, m, d).stroke, (color::Color{255, 0, 0, 255}));
  m.stroke = "reddish";
  s = resolve_mark_style(spec::MarkType::Point, m, d);
  EXPECT_EQ(s.opacity, 3);
  EXPECT_EQ(s.color, d.label_color);
  m.stroke = "#ff0000";
  EXPECT_TRUE(resolve_mark_style(spec::MarkType::Point, m, d).stroke_explicit);
  // Geoshapes get a thin outline by default, in the same colour as their fill.
  auto geo = resolve_mark_style(spec::MarkType::Geoshape, std::nullopt, d);
  EXPECT_EQ(geo.stroke_width, 0.5);
  EXPECT_EQ(*geo.stroke, geo.color);
}

TEST(RowAnnotations, TooltipsAndTimeSteps) {
  // Times are milliseconds since the epoch: 7200000 is two hours and 86400000 is one full day. A
  // column whose values all fall on midnight therefore prints dates without a time.
  auto b = batch({f64("t", {0, 7200000}), f64("one", {86400000, std::nullopt}), str("s", {"x", std::nullopt})});
  spec::Encoding e;
  spec::EncodingSpec t{"t"};
  t.format_type = "time";
  spec::EncodingSpec one{"one"};
  one.format_type = "time";
  // Four fields give three columns, because a field that is not in the batch is left out and the
  // later ones move up.
  e.tooltip_fields = std::vector<spec::EncodingSpec>{t, one, spec::EncodingSpec{"missing"}, spec::EncodingSpec{"s"}};
  auto a = read_row_annotations(e, b);
  ASSERT_EQ(a.tooltip_columns.size(), 3u);
  EXPECT_EQ(*a.tooltip_columns[0].values[0], "1970-01-01 00:00");  // as finely as the column needs
  EXPECT_EQ(*a.tooltip_columns[0].values[1], "1970-01-01 02:00");
  EXPECT_EQ(*a.tooltip_columns[1].values[0], "1970-01-02");
  SceneMarkGroup g;
  set_row_annotation_lists(g, std::move(a));
  // Row 1 has no value in the third column. The field stays in the list with an empty text, so
  // each row keeps the same fields in the same places.
  EXPECT_EQ((*g.tooltips)[1].fields[2].value, "");
  // An empty field list still counts as given: it switches tooltips off and the single tooltip
  // channel is not used in its place.
  e.tooltip_fields = std::vector<spec::EncodingSpec>{};
  e.tooltip = spec::EncodingSpec{"s"};
  EXPECT_TRUE(read_row_annotations(e, b).tooltip_columns.empty());
  SceneMarkGroup at;
  RowAnnotations h;
  h.hrefs = arrow::OptStrings{"a"};
  // Values are picked by row number. Row 5 lies past the end of the one-entry list and must give
  // an unset link, not an out-of-range read.
  set_row_annotation_lists_at(at, h, {0, 5});
  EXPECT_FALSE((*at.hrefs)[1]);
}

// Holds the inputs of one layer build. The defaults cover the two position scales and leave the
// other scales unset, so a test sets just what it needs and may build several times, changing
// channels in between.
struct Fixture {
  arrow::RecordBatch batch;
  spec::Encoding enc;
  ResolvedScales scales{std::nullopt, std::nullopt, std::nullopt, std::nullopt, unit_linear(0, 1), unit_linear(1, 0),
                        std::nullopt, std::nullopt, {}};
  layout::ThemeInputs theme;
  ResolvedMarkStyle style;
  std::optional<spec::CoordKind> coord;
  bool dodged = false;
  SceneMarkGroup build(spec::MarkType m) {
    // The style depends on the mark type, so it is resolved again for each build, and before the
    // context that takes it.
    style = resolve_mark_style(m, std::nullopt, theme);
    MarkBuildContext ctx{enc, coord, Rect{0, 0, 400, 100}, theme, scales, batch, style};
    ctx.dodged = dodged;
    return build_layer_marks(m, ctx);
  }
};

TEST(Marks, CategoryBarsWithDodgeAndStack) {
  Fixture f;
  f.batch = batch({str("c", {"a", "b", "a"}), f64("v", {1, 2, 3}), f64("__pos_x_offset__", {-100, 0, 100}),
                   f64("__stack_y_base__", {0.5, std::nullopt, 1})});
  f.dodged = true;
  f.enc.x = spec::EncodingSpec{"c"};
  f.enc.y = spec::EncodingSpec{"v"};
  // Two bands over 600 pixels without padding are 300 wide each, centred at 150 and 450.
  f.scales.x = ordinal_scale(scale::make_ordinal_scale({"a", "b"}, {0, 600}, 0));
  f.scales.y = ResolvedScale{scale::make_linear_scale({0, 4}, {100, 0}, false, false)};
  auto g = f.build(spec::MarkType::Bar);
  EXPECT_TRUE(g.rects);  // bars are held as columns
  materialize_mark_nodes(g);
  ASSERT_EQ(g.nodes.size(), 3u);
  const auto& r0 = std::get<RectNode>(g.nodes[0].v);
  // Bars fill 0.8 of a 300 pixel band, 240, shared by three dodge slots: 80 each. The first is
  // centred at 150 - 100 = 50, so its left edge is at 10.
  EXPECT_DOUBLE_EQ(r0.w, 0.8 * 600 / 2 / 3);
  EXPECT_DOUBLE_EQ(r0.x, 150 - 100 - r0.w / 2);
  EXPECT_DOUBLE_EQ(r0.y, 75);
  // On the 0 to 4 scale over 100 pixels, value 1 sits at y 75 and the base 0.5 at 87.5, leaving a
  // height of 12.5.
  EXPECT_DOUBLE_EQ(r0.h, 12.5);  // from the stack base 0.5 to 1
  const auto& r1 = std::get<RectNode>(g.nodes[1].v);
  EXPECT_DOUBLE_EQ(r1.y + r1.h, 100);  // no base: from the zero line
  EXPECT_EQ(g.kind, SceneMarkKind::Bar);
}

TEST(Marks, TicksAndPointsSkipRows) {
  Fixture f;
  f.batch = batch({f64("x", {0.1, std::nullopt, 0.9}), str("c", {"p", "q", "p"})});
  f.enc.x = spec::EncodingSpec{"x"};
  auto ticks = f.build(spec::MarkType::Tick);
  EXPECT_TRUE(ticks.lines);  // held as columns
  materialize_mark_nodes(ticks);
  ASSERT_EQ(ticks.nodes.size(), 2u);
  const auto& l = std::get<LineNode>(ticks.nodes[0].v);
  EXPECT_EQ(l.y1 - l.y2, 8);
  // The indices name source rows, not mark positions. Row 1 has no x and makes no mark, so the
  // second tick belongs to row 2.
  EXPECT_EQ(*ticks.data_indices, (std::vector<std::uint64_t>{0, 2}));
  f.enc.x = spec::EncodingSpec{"c"};
  f.scales.x = ordinal_scale(scale::make_ordinal_scale({"p", "q"}, {0, 400}, 0));
  auto band = f.build(spec::MarkType::Tick);
  materialize_mark_nodes(band);
  const auto& bl = std::get<LineNode>(band.nodes[0].v);
  // On a category axis the tick length follows the plot size instead of the fixed 8 pixels: 30 of
  // the 100 pixel height.
  EXPECT_DOUBLE_EQ(bl.y1 - bl.y2, 2 * 0.3 * 100 / 2);
  f.enc.x = spec::EncodingSpec{"x"};
  f.enc.y = spec::EncodingSpec{"x"};
  f.enc.tooltip = spec::EncodingSpec{"c"};
  f.scales.x = unit_linear(0, 400);
  auto pts = f.build(spec::MarkType::Point);
  materialize_mark_nodes(pts);
  EXPECT_EQ(pts.nodes.size(), 2u);
  // Tooltips stay one per batch row, three here, while there are two nodes. A node's tooltip is
  // therefore found through node_rows and not by the node's own position.
  EXPECT_EQ(*pts.node_rows, (std::vector<std::uint64_t>{0, 2}));
  EXPECT_EQ(pts.tooltips->size(), 3u);
}

// Point columns are built in chunks on the worker pool: the same columns for any number of
// workers, each mark painted with its row's category colour (from a table per colour without
// a channel of numbers but sizes; else joined per row).
TEST(Marks, PointColumnsAreTheSameForAnyWorkerCount) {
  const std::vector<std::string> labels{"a", "b", "c", "d", "e", "f"};
  const std::size_t n = 50000;
  std::vector<std::optional<double>> x(n), y(n), size(n), opacity(n);
  std::vector<std::optional<std::string>> c(n), k(n);
  // Each column has a period of its own, so the channels do not change in step and a mix-up of
  // rows shows. x is null in one row of 97 and the category in one of 31.
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = i % 97 == 5 ? std::nullopt : std::optional<double>(std::fmod(i * 0.618, 1.0));
    y[i] = std::fmod(i * 0.377, 1.0);
    size[i] = std::fmod(i * 0.1, 1.0);
    opacity[i] = i % 3 * 0.5;
    // A colour first met late in the data tests the joining of style tables, since the rows before
    // 40000 know nothing of it.
    const std::size_t label = i >= 40000 && i % 5 == 0 ? 5 : (i * 7 + i / 1000) % 5;  // "f" from row 40000
    c[i] = i % 31 == 0 ? std::nullopt : std::optional<std::string>(labels[label]);
    k[i] = labels[i % 4];
  }
  const std::vector<Color> palette{{200, 0, 0, 255}, {0, 200, 0, 255}, {0, 0, 200, 255},
                                   {90, 90, 0, 255}, {0, 90, 90, 255}, {90, 0, 90, 255}};
  struct Case {
    bool shape, size, opacity;
  };
  for (const Case& t : {Case{false, false, false}, Case{true, false, false}, Case{false, true, false},
                        Case{true, true, true}, Case{false, false, true}}) {
    Fixture f;
    f.batch = batch({f64("x", x), f64("y", y), str("c", c), str("k", k), f64("s", size), f64("o", opacity)});
    f.enc.x = spec::EncodingSpec{"x"};
    f.enc.y = spec::EncodingSpec{"y"};
    f.enc.color = spec::EncodingSpec{"c"};
    f.scales.color = ResolvedColorScale{CategoricalColor{labels, palette, CategoryIndex(labels)}};
    if (t.shape) {
      f.enc.shape = spec::EncodingSpec{"k"};
      f.scales.shape = ResolvedShapeScale{labels, {PointShape::Square, PointShape::Cross, PointShape::Diamond,
                                                   PointShape::Circle, PointShape::TriangleUp, PointShape::VLine},
                                          CategoryIndex(labels)};
    }
    if (t.size) {
      f.enc.size = spec::EncodingSpec{"s"};
      f.scales.size = unit_linear(10, 200);
    }
    if (t.opacity) {
      f.enc.opacity = spec::EncodingSpec{"o"};
      f.scales.opacity = unit_linear(0.25, 1);
    }
    std::vector<SceneMarkGroup> groups;
    // The build with limit 0 comes last and is the one the other two are compared with.
    for (std::size_t limit : {1, 3, 0}) {
      set_worker_limit(limit);
      groups.push_back(f.build(spec::MarkType::Point));
    }
    // The limit is not part of the Fixture, so it is put back here before any assertion can leave
    // the test.
    set_worker_limit(0);
    const SceneMarkGroup& g = groups.back();
    ASSERT_EQ(g.circles.has_value(), !t.shape);
    ASSERT_EQ(g.symbols.has_value(), t.shape);
    // Copied through iterators so that both branches give the same vector type, whatever integer
    // the circles store.
    const std::vector<std::uint32_t> style = t.shape ? g.symbols->style
                                                     : std::vector<std::uint32_t>(g.circles->style.begin(),
                                                                                  g.circles->style.end());
    const std::vector<ShapeStyle>& styles = t.shape ? g.symbols->styles : g.circles->styles;
    for (const SceneMarkGroup& other : groups) {
      EXPECT_EQ(other.data_indices, g.data_indices);
      if (t.shape) {
        EXPECT_EQ(other.symbols->cx, g.symbols->cx);
        EXPECT_EQ(other.symbols->r, g.symbols->r);
        EXPECT_EQ(other.symbols->shape, g.symbols->shape);
        EXPECT_EQ(other.symbols->style, g.symbols->style);
        EXPECT_EQ(other.symbols->styles, g.symbols->styles);
      } else {
        EXPECT_EQ(other.circles->cx, g.circles->cx);
        EXPECT_EQ(other.circles->r, g.circles->r);
        EXPECT_EQ(other.circles->style, g.circles->style);
        EXPECT_EQ(other.circles->styles, g.circles->styles);
      }
    }
    // Rows 5, 102, 199 and so on have no x. (50000 + 91) / 97 rounds up the count of them, 516,
    // leaving 49484 marks.
    ASSERT_EQ(g.data_indices->size(), n - (n + 91) / 97);
    if (!t.opacity) EXPECT_EQ(styles.size(), 7u);  // the six colours and the null colour, of a null row
    for (std::size_t m = 0; m < style.size(); ++m) {
      // A change of style index between neighbours must be a real change of style. Equal entries
      // under two indices would mean that the tables of two chunks were joined without merging.
      if (m > 0 && style[m] != style[m - 1]) EXPECT_FALSE(styles[style[m]] == styles[style[m - 1]]);
      const std::size_t i = (*g.data_indices)[m];
      // The labels are single letters in palette order, so the first letter gives the palette
      // index. A null category takes the null colour.
      const Color want = c[i] ? palette[static_cast<std::size_t>((*c[i])[0] - 'a')] : color::k_null_color;
      const Color fill = *styles[style[m]].fill;
      // Alpha is left out of the comparison because the opacity channel changes it.
      ASSERT_EQ(std::make_tuple(fill.r, fill.g, fill.b), std::make_tuple(want.r, want.g, want.b)) << m;
    }
  }
}

TEST(Marks, PolarProjection) {
  SceneMarkGroup g;
  // The plot width maps to a full turn and its height to the radius, with the top edge outermost.
  // A rectangle 25 of 100 wide becomes a quarter sector, a polygon placed at the same index.
  g.nodes.push_back(RectNode{0, 0, 25, 100, 0, ShapeStyle{}});
  g.nodes.push_back(CircleNode{0, 0, 3, ShapeStyle{}});
  g.nodes.push_back(CircleNode{50, 100, 3, ShapeStyle{}});
  project_polar(g, Rect{0, 0, 100, 100});
  const auto& poly = std::get<PolygonNode>(g.nodes[0].v);
  EXPECT_EQ(poly.rings[0].size(), 26u);
  EXPECT_NEAR(poly.rings[0][0].first, 50, 1e-9);  // inner arc at the centre
  // (0, 0) is angle zero at full radius 50, which is the top of the circle, (50, 0). A mark on the
  // bottom edge, y = 100, falls on the centre at any angle.
  const auto& top = std::get<CircleNode>(g.nodes[1].v);
  EXPECT_NEAR(top.cx, 50, 1e-9);
  EXPECT_NEAR(top.cy, 0, 1e-9);
  EXPECT_NEAR(std::get<CircleNode>(g.nodes[2].v).cy, 50, 1e-9);
}

TEST(Guides, AxisNodes) {
  layout::ThemeInputs t;
  layout::AxisLayout a;
  a.orient = layout::AxisOrient::Bottom;
  a.axis_line = Rect{10, 100, 200, 1};
  layout::AxisTick tick;
  tick.position = 50;
  tick.label = "two\nlines";
  layout::AxisTick culled = tick;
  culled.label = "culled";
  // Culling takes away a tick's label but not its mark, so this tick adds one node and not three.
  culled.culled = true;
  a.ticks = std::vector<layout::AxisTick>{tick, culled};
  const layout::HeuristicMetrics heuristic;
  const layout::TextMetrics m = heuristic.metrics();
  auto nodes = render_axis(a, t, m);
  ASSERT_EQ(nodes.size(), 5u);  // domain, mark, two label lines, mark of the culled tick
  EXPECT_EQ(std::get<TextNode>(nodes[2].v).y, 100 + 4 + 2 + 11);
  EXPECT_NEAR(std::get<TextNode>(nodes[3].v).y, 100 + 4 + 2 + 11 + 13.2, 1e-9);
  // Rotated, a label hangs from its tick by the end nearest the plot; its lines step along
  // the text's downward side. At -90 the text runs up to the label line, its box centred on
  // the tick: two lines make a block of 13.2 + 13.2 across, 15.4 below the first baseline.
  a.ticks = [&] {
    layout::AxisTick r = tick;
    r.label_angle = -90;
    return std::vector<layout::AxisTick>{r};
  }();
  auto rotated = render_axis(a, t, m);
  ASSERT_EQ(rotated.size(), 4u);
  const auto& first = std::get<TextNode>(rotated[2].v);
  const auto& second = std::get<TextNode>(rotated[3].v);
  EXPECT_EQ(first.style->anchor, TextAnchor::End);
  // This comes to 50 + 11 - 13.2 = 47.8, with the second line at 61.
  EXPECT_NEAR(first.x, 50 + (11 - 26.4 * 0.5), 1e-9);
  EXPECT_NEAR(first.y, 100 + 4 + 2, 1e-9);
  EXPECT_NEAR(second.x, first.x + 13.2, 1e-9);
  EXPECT_NEAR(second.y, first.y, 1e-9);
  a.ticks = [&] {
    layout::AxisTick r = tick;
    r.label = "x";
    r.label_angle = 30;
    return std::vector<layout::AxisTick>{r};
  }();
  EXPECT_EQ(std::get<TextNode>(render_axis(a, t, m)[2].v).style->anchor, TextAnchor::Start);
  // Without the axis line and without ticks nothing is left to draw, so no nodes come back.
  t.axis_line = false;
  a.ticks = layout::TickList{};
  EXPECT_TRUE(render_axis(a, t, m).empty());
  a.orient = layout::AxisOrient::Left;
  // A negative label padding counts as none: the label ends at 10 - 4 = 6, where applying -3 would
  // put it at 9.
  a.label_padding = -3;
  t.font_size = 12;
  tick.culled = false;
  tick.label = "x";
  a.ticks = std::vector<layout::AxisTick>{tick};
  auto left = render_axis(a, t, m);
  EXPECT_EQ(std::get<TextNode>(left[1].v).y, 54);
  EXPECT_EQ(std::get<TextNode>(left[1].v).x, 10 - 4);
  std::vector<SceneNode> grid;
  layout::AxisTick near, far;
  // The positions are 0.4 and 0.5 away from the 100 passed below and just one gives a line, so the
  // limit for leaving out a grid line lies between these distances.
  near.position = 100.4;
  far.position = 100.5;
  std::vector<layout::AxisTick> ticks{near, far};
  grid_lines(grid, ticks, GridDirection::Vertical, 100, Rect{0, 0, 10, 10}, LineStyle{});
  EXPECT_EQ(grid.size(), 1u);
}

TEST(Guides, LegendNodes) {
  layout::ThemeInputs t;
  layout::LegendLayout lg;
  EXPECT_TRUE([&] {
    std::size_t n = 0;
    // An empty layout gives no nodes, and the colour scale may be null for it.
    return build_legend_nodes(lg, nullptr, t, n).empty();
  }());
  layout::LegendEntryLayout e;
  e.label = "a";
  e.color_hex = "#00ff00";
  lg.entries.push_back(e);
  // This text is no colour, so the entry is painted from the scale by its label. "zz" is the
  // second label, and with one palette colour the index wraps round to it.
  e.color_hex = "nope";
  e.label = "zz";
  e.shape_name = "diamond";
  lg.entries.push_back(e);
  ResolvedColorScale cat{CategoricalColor{{"a", "zz"}, {{1, 2, 3, 255}}}};
  layout::ColorbarLayout cb;
  cb.bar_rect = Rect{290, 10, 10, 100};
  cb.stops = {{0.5, "#000000"}};
  cb.ticks = {{"1", 100}};
  lg.colorbar = cb;
  // The counter is shared by the caller across legends. It makes each gradient id unique in the
  // scene, since the bar finds its gradient by that id, and it goes up by one for each colour bar.
  std::size_t n = 3;
  auto nodes = build_legend_nodes(lg, &cat, t, n);
  const auto& raw = std::get<RawNode>(nodes[0].v);
  EXPECT_EQ(raw.svg, "<defs><linearGradient id=\"tarvex-colorbar-3\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">"
                     "<stop offset=\"0.5000\" stop-color=\"#000000\"/></linearGradient></defs><rect x=\"290\" "
                     "y=\"10\" width=\"10\" height=\"100\" fill=\"url(#tarvex-colorbar-3)\" stroke=\"#6b7280\" "
                     "stroke-width=\"0.5\"/>");
  EXPECT_EQ(n, 4u);
  const auto& tick = std::get<LineNode>(nodes[1].v);
  // The bar ends at 290 + 10 = 300. The tick runs 4 pixels outward from there and the text starts
  // 4 further on.
  EXPECT_EQ(tick.x1, 300);
  EXPECT_EQ(tick.x2, 304);
  EXPECT_EQ(std::get<TextNode>(nodes[2].v).x, 308);
  EXPECT_EQ(*std::get<CircleNode>(nodes[3].v).style.fill, (Color{0, 255, 0, 255}));
  const auto& diamond = std::get<PathNode>(nodes[5].v);
  // The factor is the square root of pi / 2. With it the diamond has the same area as a circle of
  // radius 4: 2 * 5.013 squared is about 50.3, as is pi * 16.
  EXPECT_DOUBLE_EQ(std::get<path::MoveTo>(diamond.commands[0]).y, -1.2533141373155001 * 4);  // a legend's size, 4
  EXPECT_EQ(*diamond.style.fill, (Color{1, 2, 3, 255}));
}

TEST(Position, OffsetsReader) {
  auto b = batch({f64("v", {1, 2})});
  auto [xo, yo] = read_position_offsets(b);
  // A missing offset column reads as one zero per row, so callers can add offsets without asking
  // whether there are any.
  EXPECT_EQ(xo, (std::vector<double>{0, 0}));
  auto with = batch({f64("__pos_x_offset__", {3, 4})});
  EXPECT_EQ(read_position_offsets(with).first, (std::vector<double>{3, 4}));
}

}  // namespace
}  // namespace tvx::render
