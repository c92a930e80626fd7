/*
 * Checks the SVG text of single scene nodes and of whole documents against exact strings, so
 * attribute order, number format and escaping are all pinned. The node tests go through a small
 * helper that writes one node into an empty string. The document tests build a scene of panels and
 * mark groups and check the wrappers around the nodes: clip, blend, link and tooltip. The last
 * test uses the single-node text as its reference for large groups, whose output must not depend
 * on the worker limit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "base/parallel.hpp"
#include "output/svg_writer.hpp"

namespace tvx::output {
namespace {

using namespace render;

std::string node(const SceneNode& n) {
  std::string s;
  write_svg_node(s, n);
  return s;
}

// A style with only its fill set; the other members keep their defaults, which add no attributes
// to the expected text.
ShapeStyle fill(Color c) {
  ShapeStyle s;
  s.fill = c;
  return s;
}

TEST(SvgNode, Shapes) {
  EXPECT_EQ(node(RectNode{0, 0, 10, 20, 0, fill({1, 2, 3, 255})}),
            "<rect x=\"0\" y=\"0\" width=\"10\" height=\"20\" fill=\"#010203\"/>");
  EXPECT_EQ(node(RectNode{0, 0, 10, 20, 4, fill({1, 2, 3, 255})}),
            "<rect x=\"0\" y=\"0\" width=\"10\" height=\"20\" rx=\"4\" ry=\"4\" fill=\"#010203\"/>");
  // With no stroke colour the stroke width is not written at all, but fill-opacity is, even though
  // the fill is "none".
  ShapeStyle s;
  s.fill_opacity = 0.5;
  s.stroke_width = 3;
  EXPECT_EQ(node(CircleNode{1, 2, 3, s}), "<circle cx=\"1\" cy=\"2\" r=\"3\" fill=\"none\" fill-opacity=\"0.5\"/>");
  // An alpha below 255 switches the colour from hex to rgba, with alpha as a fraction to three
  // places: 128 / 255 = 0.502.
  s = fill({37, 99, 235, 128});
  s.stroke = Color{0, 0, 0, 255};
  s.stroke_width = 0;
  s.stroke_opacity = 0.25;
  s.stroke_dash = std::vector<double>{6, 3};
  // A rectangle turns about its centre, here (0 + 10 / 2, 0 + 20 / 2) = (5, 10).
  s.angle = 30;
  EXPECT_EQ(node(RectNode{0, 0, 10, 20, 0, s}),
            "<rect x=\"0\" y=\"0\" width=\"10\" height=\"20\" fill=\"rgba(37,99,235,0.502)\" stroke=\"#000000\" "
            "stroke-opacity=\"0.25\" stroke-dasharray=\"6,3\" transform=\"rotate(30 5 10)\"/>");
  LineStyle l;
  // A fully transparent line colour is still written as rgba with alpha 0.000, not as "none".
  l.color = {0, 0, 0, 0};
  l.width = 0;
  EXPECT_EQ(node(LineNode{0, 1, 2, 3, l}),
            "<line x1=\"0\" y1=\"1\" x2=\"2\" y2=\"3\" stroke=\"rgba(0,0,0,0.000)\" stroke-width=\"0\"/>");
  EXPECT_EQ(node(PolylineNode{{{0, 0}, {1.5, 2}}, l}),
            "<polyline points=\"0,0 1.5,2\" fill=\"none\" stroke=\"rgba(0,0,0,0.000)\" stroke-width=\"0\"/>");
}

TEST(SvgNode, Paths) {
  EXPECT_EQ(write_svg_path_data({path::MoveTo{10, 20}, path::LineTo{30, 40}, path::Close{}}), "M10 20 L30 40 Z");
  EXPECT_EQ(write_svg_path_data({path::QuadTo{1, 2, 3, 4}, path::CubicTo{1, 2, 3, 4, 5, 6}, path::HLineTo{7},
                                 path::VLineTo{8}, path::ArcTo{5, 5, 0, true, false, 9, 10}}),
            "Q1 2 3 4 C1 2 3 4 5 6 H7 V8 A5 5 0 1 0 9 10");
  EXPECT_EQ(write_svg_path_data({}), "");
  // The path turns about the point of its MoveTo, (4, 5), even though a LineTo comes before it.
  ShapeStyle s;
  s.angle = 90;
  EXPECT_EQ(node(PathNode{{path::LineTo{1, 1}, path::MoveTo{4, 5}}, false, s}),
            "<path d=\"L1 1 M4 5\" fill=\"none\" transform=\"rotate(90 4 5)\"/>");
  // The empty ring in the middle adds nothing to the path data. The even-odd rule makes the last
  // ring a hole in the first, whichever way either one turns.
  PolygonNode p{{{{0, 0}, {10, 0}, {10, 10}}, {}, {{2, 2}, {3, 2}, {3, 3}}}, fill({0, 0, 0, 255})};
  EXPECT_EQ(node(p), "<path d=\"M 0 0 L 10 0 L 10 10 Z M 2 2 L 3 2 L 3 3 Z\" fill-rule=\"evenodd\" fill=\"#000000\"/>");
}

TEST(SvgNode, Text) {
  TextStyle t;
  t.color = {31, 41, 55, 255};
  t.font_family = "Inter";
  t.font_size = 11;
  // In text content < and & are escaped but double quotes stay as they are; only attribute values
  // need those escaped.
  EXPECT_EQ(node(TextNode{1, 2, "x < y & z \"q\"", t}),
            "<text x=\"1\" y=\"2\" fill=\"#1f2937\" font-family=\"Inter, sans-serif\" font-size=\"11\" "
            "text-anchor=\"start\">"
            "x &lt; y &amp; z \"q\"</text>");
  t.font_weight = FontWeight{FontWeight::Kind::Bold, ""};
  t.anchor = TextAnchor::Middle;
  t.baseline = TextBaseline{TextBaseline::Kind::Top, ""};
  // Opacity is folded into the colour's alpha and rounded to a byte first: 255 * 0.5 gives 128,
  // which prints as 0.502 and not 0.500.
  t.opacity = 0.5;
  t.angle = -45;
  // A newline splits the text into tspans, each going back to x and all but the first moving down
  // 1.2em. The trailing newline therefore leaves an empty second line.
  EXPECT_EQ(node(TextNode{1, 2, "a\n", t}),
            "<text x=\"1\" y=\"2\" fill=\"rgba(31,41,55,0.502)\" font-family=\"Inter, sans-serif\" font-size=\"11\" "
            "font-weight=\"bold\" dominant-baseline=\"hanging\" text-anchor=\"middle\" transform=\"rotate(-45 1 2)\">"
            "<tspan x=\"1\" dy=\"0\">a</tspan><tspan x=\"1\" dy=\"1.2em\"></tspan></text>");
  t.font_family = "\"><script>";
  t.font_weight = FontWeight{FontWeight::Kind::Custom, "6\"00"};
  // A NaN opacity leaves the colour opaque, so it is back to hex, and a zero angle writes no
  // transform.
  t.opacity = NAN;
  t.angle = 0;
  t.baseline = TextBaseline{TextBaseline::Kind::Custom, "x\"y"};
  EXPECT_EQ(node(TextNode{0, 0, "", t}),
            "<text x=\"0\" y=\"0\" fill=\"#1f2937\" font-family=\"&quot;&gt;&lt;script&gt;\" font-size=\"11\" "
            "font-weight=\"6&quot;00\" dominant-baseline=\"x&quot;y\" text-anchor=\"middle\"></text>");
}

TEST(SvgNode, ImagesGroupsRaw) {
  EXPECT_EQ(node(ImageNode{0, 0, 1, 1, ImageData{std::string("a\"b")}}),
            "<image x=\"0\" y=\"0\" width=\"1\" height=\"1\" href=\"a&quot;b\"/>");
  // Inline bytes become a base64 data URI with the type taken from the image: "foo" encodes to
  // Zm9v.
  EXPECT_EQ(node(ImageNode{0, 0, 1, 1, ImageData{InlineImage{{'f', 'o', 'o'}, ImageMime::Jpeg}}}),
            "<image x=\"0\" y=\"0\" width=\"1\" height=\"1\" href=\"data:image/jpeg;base64,Zm9v\"/>");
  EXPECT_EQ(node(GroupNode{}), "<g></g>");
  // Attributes whose names are not valid in XML, with a space or a leading digit, are dropped
  // whole, while a valid one keeps its value, escaped. The raw child goes in unescaped.
  GroupNode g{{{"class", "a\"b"}, {"on load", "x"}, {"1bad", "y"}}, {}};
  g.children.push_back(RawNode{"<x/>", RawAnchor::Data});
  EXPECT_EQ(node(g), "<g class=\"a&quot;b\"><x/></g>");
}

TEST(SvgDocument, Skeleton) {
  Scene s;
  s.width = 640;
  s.height = 480;
  EXPECT_EQ(write_svg_document(s, false),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" height=\"480\" viewBox=\"0 0 640 480\"></svg>");
  // NaN and negative zero both print as plain 0, in the size and in the viewBox.
  s.width = NAN;
  s.height = -0.0;
  EXPECT_EQ(write_svg_document(s, false),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0\" height=\"0\" viewBox=\"0 0 0 0\"></svg>");
}

TEST(SvgDocument, PanelsLayersAndWrappers) {
  Scene s;
  s.width = 10;
  s.height = 10;
  s.background = Color{255, 255, 255, 128};
  s.chart_description = "<b>";
  ScenePanel p;
  p.id = 3;
  p.clip = Rect{1, 2, 3, 4};
  SceneMarkGroup pts;
  pts.kind = SceneMarkKind::Point;
  pts.blend = BlendMode::Additive;
  pts.stroke_cap = StrokeCap::Round;
  pts.nodes.push_back(CircleNode{0, 0, 1, ShapeStyle{}});
  pts.nodes.push_back(CircleNode{5, 5, 1, ShapeStyle{}});
  // Links and tooltips are looked up by row, not by node position. The second node has row 2, so
  // it gets "c" and "x: 1, y: 2"; by position it would have got "a&b" and no tooltip.
  pts.hrefs = std::vector<std::optional<std::string>>{std::nullopt, "a&b", "c"};
  pts.tooltips = std::vector<Tooltip>{{}, {}, Tooltip{{{"x", "1"}, {"y", "2"}}}};
  pts.node_rows = std::vector<std::uint64_t>{0, 2};  // the second node was drawn from row 2
  // The copy keeps the blend mode and stroke cap, yet the expected text shows neither wrapper
  // around it. Text marks are also written after the clipped group closes, although they come
  // first in the panel's marks.
  SceneMarkGroup text = pts;
  text.kind = SceneMarkKind::Text;
  text.hrefs.reset();
  text.tooltips.reset();
  text.node_rows.reset();
  p.marks = {text, pts};
  s.panels.push_back(p);
  std::string doc = write_svg_document(s, false);
  EXPECT_EQ(doc,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\" viewBox=\"0 0 10 10\">"
            "<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" fill=\"rgba(255,255,255,0.502)\"/><desc>&lt;b&gt;</desc>"
            "<defs><clipPath id=\"tarvex-clip-3\"><rect x=\"1\" y=\"2\" width=\"3\" height=\"4\"/></clipPath></defs>"
            "<g clip-path=\"url(#tarvex-clip-3)\"><g style=\"mix-blend-mode:screen\"><g stroke-linecap=\"round\">"
            "<g><circle cx=\"0\" cy=\"0\" r=\"1\" fill=\"none\"/></g>"
            "<a href=\"c\"><g><title>x: 1, y: 2</title><circle cx=\"5\" cy=\"5\" r=\"1\" fill=\"none\"/></g></a>"
            "</g></g></g>"
            "<circle cx=\"0\" cy=\"0\" r=\"1\" fill=\"none\"/><circle cx=\"5\" cy=\"5\" r=\"1\" fill=\"none\"/></svg>");
}

// Long lines and large column groups are written in parts on the worker pool: the text is the
// one each node written in order gives, whatever the number of workers.
TEST(SvgDocument, LargeGroupsReadTheSameForAnyWorkerCount) {
  Scene s;
  s.width = 300;
  s.height = 200;
  ScenePanel p;
  p.clip = Rect{0, 0, 300, 200};
  std::mt19937_64 rng(4);
  std::uniform_real_distribution<double> u(-10, 310);
  SceneMarkGroup lines;
  lines.kind = SceneMarkKind::Line;
  std::string expected_lines;
  // The lines grow from 1500 to 7200 points, so the work is uneven, and the reference text is
  // gathered node by node in the same order.
  for (int k = 0; k < 20; ++k) {
    PolylineNode line;
    for (int i = 0; i < 1500 + 300 * k; ++i) line.points.emplace_back(u(rng), u(rng));
    line.style.color = Color{static_cast<std::uint8_t>(10 * k), 0, 0, 255};
    line.style.width = 1.5;
    lines.nodes.push_back(std::move(line));
    expected_lines += node(lines.nodes.back());
  }
  // Circles whose paint entry changes in runs (a table entry per run); then from a small table
  // and from a large one, the entry changing from mark to mark; some paints rotated.
  std::string expected_dots;
  // With n_styles 0 the paint table grows as the marks are added and entry_of is not used.
  // Otherwise the table is filled beforehand and entry_of picks each mark's entry.
  auto add_dots = [&](std::size_t n_styles, auto entry_of) {
    SceneMarkGroup dots;
    dots.kind = SceneMarkKind::Point;
    CircleColumns& c = dots.circles.emplace();
    for (std::size_t k = 0; k < n_styles; ++k) {
      // The byte casts wrap in the table of 300, so some entries repeat an earlier paint: entry
      // 256 has the same colour and angle as entry 0.
      c.styles.push_back(fill(Color{static_cast<std::uint8_t>(k), 99, static_cast<std::uint8_t>(k * 3), 255}));
      if (k % 5 == 2) c.styles.back().angle = 15;
    }
    for (int i = 0; i < 50000; ++i) {
      const int run = i / 3000 + (i / 4000 % 5 == 2 ? 0 : 100);
      // The colour changes every 3000 marks and the rotation at multiples of 4000, so runs have
      // different lengths: one ends at 8000, where the angle sets in, and the next at 9000, where
      // the colour changes.
      ShapeStyle st = fill(Color{static_cast<std::uint8_t>(i / 3000), 99, 235, 255});
      if (i / 4000 % 5 == 2) st.angle = 15;
      if (n_styles == 0 && (c.styles.empty() || !(c.styles.back() == st))) c.styles.push_back(st);
      c.cx.push_back(u(rng));
      c.cy.push_back(u(rng));
      c.r.push_back(1 + i % 4 * 0.25);
      c.style.push_back(n_styles == 0 ? static_cast<std::uint32_t>(c.styles.size() - 1) : entry_of(i, run));
    }
    // c refers into dots, so this text has to be built before dots is moved into the panel.
    for (std::size_t i = 0; i < c.size(); ++i)
      expected_dots += node(CircleNode{c.cx[i], c.cy[i], c.r[i], c.styles[c.style[i]]});
    dots.data_indices = std::vector<std::uint64_t>(c.size());
    p.marks.push_back(std::move(dots));
  };
  // The lines must go in before the dots, because the search below expects their text first with
  // nothing between the groups.
  p.marks.push_back(std::move(lines));
  add_dots(0, [](int, int) { return 0u; });
  // The entry differs between any two neighbouring marks, so no run is longer than one mark.
  add_dots(8, [](int i, int run) { return static_cast<std::uint32_t>((i * 5 + run) % 8); });
  // 7 and 300 share no factor, so each stretch of 300 marks uses every entry once.
  add_dots(300, [](int i, int) { return static_cast<std::uint32_t>(i * 7 % 300); });
  s.panels.push_back(std::move(p));
  const std::string all = write_svg_document(s, false);
  EXPECT_NE(all.find(expected_lines + expected_dots), std::string::npos);
  for (std::size_t limit : {1, 2, 3, 0}) {
    set_worker_limit(limit);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both very long documents; only
    // the limit is shown.
    EXPECT_TRUE(write_svg_document(s, false) == all) << limit;
  }
  set_worker_limit(0);
}

}  // namespace
}  // namespace tvx::output
