#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "layout/compute_layout.hpp"
#include "layout/layout_engine.hpp"

using namespace tvx::layout;

namespace {

const HeuristicMetrics kHeuristic{0.6};

struct Req {
  ChartLayoutFacts chart;
  ThemeInputs theme;
  AxesLayoutInput axes;
  std::vector<FacetGroup> groups;
  std::vector<LegendEntryInput> entries;
  double width = 400, height = 300;
  std::optional<std::string> legend_title;
  std::optional<ColorbarInput> colorbar;
  LegendOptions options;
  std::vector<AuxLegendInput> aux;

  tvx::Result<LayoutResult, LayoutError> go() const {
    return layout_chart(chart, theme, axes, facet_groups_of(groups), entries, width, height, legend_title, colorbar,
                        kHeuristic.metrics(), options, aux);
  }
  LayoutResult ok() const {
    auto r = go();
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text());
    return r.ok() ? r.value() : LayoutResult{};
  }
};

std::vector<FacetGroup> groups(int n, const char* field = "g") {
  std::vector<FacetGroup> g;
  for (int i = 0; i < n; ++i) g.push_back(FacetGroup{field, std::string(1, char('a' + i)), {}, {}, 1});
  return g;
}

std::vector<std::string> repeat(const std::string& s, int n) { return std::vector<std::string>(n, s); }

}  // namespace

// ---------------------------------------------------------------- errors

TEST(LayoutEngine, Errors) {
  struct Case {
    Req run;
    std::string text;
  };
  // (the fix a refused padding names)
  const std::string kLessPadding = ": a chart this small takes less padding, as theme={\"padding\": 0}";
  std::vector<Case> cases;
  {
    Req r;
    r.width = 0;
    r.height = 100;
    cases.push_back({r, "invalid viewport: width=0, height=100 (both must be > 0)"});
  }
  {
    Req r;
    r.width = NAN;
    cases.push_back({r, "invalid viewport: width=NaN, height=300 (both must be > 0)"});
  }
  {
    Req r;  // a bad viewport is reported before a bad facet
    r.width = -1;
    r.chart.facet = FacetFacts{"g", {}, FacetWrap{0}, {}};
    cases.push_back({r, "invalid viewport: width=-1, height=300 (both must be > 0)"});
  }
  {
    Req r;
    r.chart.facet = FacetFacts{"g", {}, FacetWrap{0}, {}};
    r.groups = groups(2);
    cases.push_back({r, "invalid facet spec: ncols must be > 0"});
  }
  {
    Req r;
    r.chart.facet = FacetFacts{"g", {}, FacetGrid{2, 0}, {}};
    r.groups = groups(2);
    cases.push_back({r, "invalid facet spec: nrows and ncols must be > 0"});
  }
  {
    Req r;
    r.chart.facet = FacetFacts{"g", {}, FacetWrap{2}, {}};
    r.width = 10;  // a bad facet comes before a bad padding
    cases.push_back({r, "facet specified but facet_groups input is empty"});
  }
  {
    Req r;
    r.width = r.height = 30;
    cases.push_back({r, "padding 16 exceeds viewport dimension 30" + kLessPadding});
  }
  {
    Req r;
    r.height = 32;  // inner height exactly 0
    r.theme.padding = 0.5;
    r.theme.padding_top = 16;
    r.theme.padding_bottom = 16;
    cases.push_back({r, "padding 0.5 exceeds viewport dimension 32" + kLessPadding});
  }
  {
    Req r;
    r.width = 1e20;
    r.height = 1e20;
    r.theme.padding = 1e20;
    cases.push_back({r, "padding 1e+20 exceeds viewport dimension 1e+20" + kLessPadding});
  }
  for (const auto& c : cases) {
    auto res = c.run.go();
    ASSERT_FALSE(res.ok()) << c.text;
    EXPECT_EQ(res.error().text(), c.text);
  }
  Req fine;
  fine.groups = groups(3);  // facet groups without a facet are ignored
  EXPECT_EQ(fine.ok().panels.size(), 1u);
}

// ---------------------------------------------------------------- margins and plot area

TEST(LayoutEngine, SinglePanelJson) {
  Req r;
  LayoutResult res = r.ok();
  ASSERT_EQ(res.panels.size(), 1u);
  EXPECT_FALSE(res.panels[0].facet_key);
  EXPECT_FALSE(res.legend);
  EXPECT_FALSE(res.chart_title);
  EXPECT_TRUE(res.warnings.empty());
  // inner 368 x 268; the empty x label band is one line (13.2)
  EXPECT_EQ(res.panels[0].plot_area, (Rect{16, 16, 368, 268 - 11 * 1.2}));
  EXPECT_EQ(layout_result_to_json(res),
            "{\"viewport\":{\"x\":0.0,\"y\":0.0,\"w\":400.0,\"h\":300.0},"
            "\"panels\":[{\"plot_area\":{\"x\":16.0,\"y\":16.0,\"w\":368.0,\"h\":254.8},\"row\":0,\"col\":0}],"
            "\"axes\":[{\"orient\":\"left\",\"panel_index\":0,\"axis_line\":{\"x\":16.0,\"y\":16.0,\"w\":1.0,\"h\":254.8},"
            "\"ticks\":[],\"show_labels\":true,\"show_ticks\":true,\"show_domain\":true,\"show_grid\":true},"
            "{\"orient\":\"bottom\",\"panel_index\":0,\"axis_line\":{\"x\":16.0,\"y\":270.8,\"w\":368.0,\"h\":1.0},"
            "\"ticks\":[],\"show_labels\":true,\"show_ticks\":true,\"show_domain\":true,\"show_grid\":true}]}");
}

TEST(LayoutEngine, SidePadding) {
  Req r;
  r.theme.padding_left = 40;
  r.axes.show_x = false;
  LayoutResult res = r.ok();
  EXPECT_EQ(res.panels[0].plot_area, (Rect{40, 16, 344, 268}));
}

TEST(LayoutEngine, ChartTitle) {
  Req r;
  r.chart.title = TitleFacts{"Sales", {}, {}, {}, {}, {}};
  LayoutResult res = r.ok();
  ASSERT_TRUE(res.chart_title);
  EXPECT_DOUBLE_EQ(res.chart_title->y, 31.6);
  EXPECT_EQ(res.chart_title->x, 16);
  EXPECT_EQ(res.chart_title->anchor, TextAnchor::Start);
  EXPECT_FALSE(res.chart_title->subtitle_y);
  EXPECT_DOUBLE_EQ(res.panels[0].plot_area.y, 16 + 21.6);

  r.chart.title->subtitle = "by region";
  r.chart.title->anchor = "Middel";  // misspelt: start
  res = r.ok();
  EXPECT_DOUBLE_EQ(*res.chart_title->subtitle_y, 44.86);
  EXPECT_DOUBLE_EQ(res.panels[0].plot_area.y, 16 + 21.6 + 13.26);
  EXPECT_EQ(res.chart_title->anchor, TextAnchor::Start);
  r.chart.title->anchor = "middle";
  EXPECT_EQ(r.ok().chart_title->x, 16 + 368 * 0.5);
  r.chart.title->anchor = "end";
  EXPECT_EQ(r.ok().chart_title->x, 384);
  EXPECT_NE(layout_result_to_json(r.ok()).find(
                "\"chart_title\":{\"text\":\"Sales\",\"subtitle\":\"by region\",\"x\":384.0,"),
            std::string::npos);
}

TEST(LayoutEngine, XLabelBand) {
  Req r;
  r.theme.font_size = 10;  // 6 px per character, line 12
  r.width = 432;
  r.axes.x.tick_labels = repeat("abcdefghij", 10);  // 60 px each, slot 40
  LayoutResult res = r.ok();
  double band = 60 * 0.8660254037844386 + 12 * 0.5000000000000001;
  EXPECT_DOUBLE_EQ(res.panels[0].plot_area.h, 268 - band);
  // Wrapping wins when every piece fits 36 px.
  r.axes.x.tick_labels = repeat("abc_def_gh", 10);
  EXPECT_DOUBLE_EQ(r.ok().panels[0].plot_area.h, 268 - 3 * 12);
  // A fixed angle: |cos| x lh + |sin| x widest.
  r.axes.x.tick_labels = repeat("abcdefghij", 10);
  r.axes.x.label_angle = 90;
  r.axes.x.label_padding = 10;
  EXPECT_DOUBLE_EQ(r.ok().panels[0].plot_area.h,
                   268 - (std::fabs(std::cos(M_PI / 2)) * 12 + 60 + 8));
  // show_x off removes the label band but not the title band.
  Req t;
  t.axes.show_x = false;
  t.axes.x.title = "x";
  EXPECT_DOUBLE_EQ(t.ok().panels[0].plot_area.h, 268 - (13 * 1.2 + 8));
}

// ---------------------------------------------------------------- facet grid

TEST(FacetGrid, WrapAndGrid) {
  Req r;
  r.width = 1000;
  r.height = 1000;
  r.chart.facet = FacetFacts{"g", {}, FacetWrap{3}, {}};
  r.groups = groups(7);
  LayoutResult res = r.ok();
  ASSERT_EQ(res.panels.size(), 7u);
  EXPECT_EQ(res.panels[6].row, 2u);
  EXPECT_EQ(res.panels[6].col, 0u);
  EXPECT_TRUE(res.warnings.empty());
  ASSERT_TRUE(res.panels[0].strip_title);
  EXPECT_EQ(res.panels[0].strip_title->text, "a");
  EXPECT_EQ(res.panels[0].facet_key, (FacetKey{"g", "a"}));

  r.chart.facet->mode = FacetGrid{2, 2};
  r.groups = groups(5);
  res = r.ok();
  EXPECT_EQ(res.panels.size(), 4u);
  ASSERT_EQ(res.warnings.size(), 1u);
  EXPECT_EQ(std::get<PanelsDropped>(res.warnings[0]), (PanelsDropped{1, {"g=e"}}));
  EXPECT_EQ(debug_text(res.warnings[0]), "PanelsDropped { count: 1, keys: [\"g=e\"] }");
}

TEST(FacetGrid, EmptyPartitionsOnlyWithRowField) {
  Req r;
  r.width = r.height = 1000;
  r.chart.facet = FacetFacts{"g", {}, FacetWrap{2}, {}};
  r.groups = groups(2);
  r.groups[1].n_rows = 0;
  EXPECT_TRUE(r.ok().warnings.empty());
  r.chart.facet->row = "r";
  r.groups[1].row_field = "r";
  r.groups[1].row_value = "x";
  LayoutResult res = r.ok();
  ASSERT_EQ(res.warnings.size(), 1u);
  EXPECT_EQ(std::get<EmptyPartitions>(res.warnings[0]).keys, std::vector<std::string>{"g=b, r=x"});
  EXPECT_EQ(layout_result_to_json(res).substr(layout_result_to_json(res).find("\"warnings\"")),
            "\"warnings\":[{\"kind\":\"empty_partitions\",\"keys\":[\"g=b, r=x\"]}]}");
}

TEST(FacetGrid, CollapsedPlotCollapsesEveryPanel) {
  Req r;
  r.chart.facet = FacetFacts{"g", {}, FacetWrap{2}, {}};
  r.groups = groups(3);
  r.width = 50;  // two columns in 18 pixels: the gap between them takes all
  r.axes.y.tick_labels = {std::string(100, 'w')};
  LayoutResult res = r.ok();
  ASSERT_EQ(res.warnings.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(std::get<PanelCollapsed>(res.warnings[i]).panel_index, i);
    EXPECT_EQ(res.panels[i].plot_area, Rect{});
    EXPECT_FALSE(res.panels[i].strip_title);
  }
  EXPECT_TRUE(res.axes.empty());
  EXPECT_EQ(debug_text(res.warnings[2]), "PanelCollapsed { panel_index: 2 }");
}

TEST(FacetGrid, TitlesOnOuterPanels) {
  Req r;
  r.width = r.height = 1000;
  r.axes.x.title = "X";
  r.axes.y.title = "Y";
  r.chart.facet = FacetFacts{"g", {}, FacetGrid{2, 2}, {}};
  r.groups = groups(4);
  LayoutResult res = r.ok();
  ASSERT_EQ(res.axes.size(), 8u);
  for (std::size_t p = 0; p < 4; ++p) {
    const AxisLayout& y = res.axes[2 * p];
    const AxisLayout& x = res.axes[2 * p + 1];
    EXPECT_EQ(y.orient, AxisOrient::Left);
    EXPECT_EQ(x.panel_index, p);
    EXPECT_EQ(y.title.has_value(), res.panels[p].col == 0) << p;
    EXPECT_EQ(x.title.has_value(), res.panels[p].row == 1) << p;
  }
  r.chart.facet->mode = FacetWrap{3};
  res = r.ok();
  for (std::size_t p = 0; p < 4; ++p) EXPECT_EQ(res.axes[2 * p + 1].title.has_value(), p == 3) << p;
}

TEST(FacetGrid, PanelsShareTheTicksOfTheirRowAndColumn) {
  Req r;
  r.width = r.height = 1000;
  r.chart.facet = FacetFacts{"g", {}, FacetGrid{2, 2}, {}};
  r.groups = groups(4);
  r.axes.x.tick_labels = {"a_b", "c d", "long label here"};
  r.axes.y.tick_labels = {"1", "2"};
  r.axes.x.tick_fractions = TickFractions{{0, 0.5, 1}, {0.25, 0.75}, 0};
  r.axes.y.tick_fractions = TickFractions{{0, 1}, {0.5}, 0};
  r.axes.x.title = "X";
  LayoutResult res = r.ok();
  ASSERT_EQ(res.axes.size(), 8u);
  auto y = [&](int p) -> const AxisLayout& { return res.axes[2 * p]; };
  auto x = [&](int p) -> const AxisLayout& { return res.axes[2 * p + 1]; };
  // panels 0 1 / 2 3: x ticks follow the column, y ticks the row
  EXPECT_TRUE(x(2).ticks.shares(x(0).ticks));
  EXPECT_TRUE(x(3).ticks.shares(x(1).ticks));
  EXPECT_FALSE(x(1).ticks.shares(x(0).ticks));
  EXPECT_TRUE(y(1).ticks.shares(y(0).ticks));
  EXPECT_TRUE(y(3).ticks.shares(y(2).ticks));
  EXPECT_FALSE(y(2).ticks.shares(y(0).ticks));
  EXPECT_TRUE(x(2).minor_ticks.shares(x(0).minor_ticks));
  EXPECT_TRUE(y(1).minor_ticks.shares(y(0).minor_ticks));
  EXPECT_EQ(x(0).minor_ticks.size(), 2u);
  // the shared ticks are those each panel would get alone (less the labels that would cross the
  // middle of the gap between the columns, where the first column's last and the second's first
  // would meet); titles stay per panel
  for (int p = 0; p < 4; ++p) {
    const Rect& a = res.panels[p].plot_area;
    XAxisResult alone = layout_x_axis(r.axes.x, a, p, r.theme.cull_threshold, kHeuristic.metrics(),
                                      r.theme.font_size, r.theme.title_font_size, r.theme.axis_title_padding);
    const Rect& first = res.panels[p - p % 2].plot_area;
    const double middle = (first.x + first.w + res.panels[p - p % 2 + 1].plot_area.x) / 2;
    leave_out_x_labels_past(alone.axis, kHeuristic.metrics(), r.theme.font_size, p % 2 ? middle : 0.0,
                            p % 2 ? r.width : middle);
    EXPECT_EQ(x(p).ticks, alone.axis.ticks) << p;
    EXPECT_EQ(x(p).minor_ticks, alone.axis.minor_ticks) << p;
    EXPECT_EQ(x(p).axis_line, alone.axis.axis_line) << p;
    AxisLayout y_alone = layout_y_axis(r.axes.y, a, p, kHeuristic.metrics(), r.theme.font_size,
                                       r.theme.title_font_size, r.theme.axis_title_padding);
    EXPECT_EQ(y(p).ticks, y_alone.ticks) << p;
    EXPECT_EQ(y(p).minor_ticks, y_alone.minor_ticks) << p;
    EXPECT_EQ(x(p).title.has_value(), res.panels[p].row == 1) << p;
  }
  // JSON: the plain form repeats the ticks, the shared form writes each list once
  std::string plain = layout_result_to_json(res);
  SharedLayoutJson shared = layout_result_to_shared_json(res);
  using Pairs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  EXPECT_EQ(shared.shared_ticks, (Pairs{{2, 0}, {5, 1}, {6, 4}, {7, 3}}));  // axes: y, x per panel
  EXPECT_EQ(shared.text.size() < plain.size(), true);
  std::size_t n_empty = 0;
  for (std::size_t at = 0; (at = shared.text.find("\"ticks\":[]", at)) != std::string::npos; ++at) ++n_empty;
  EXPECT_EQ(n_empty, 4u);
}

TEST(FacetGrid, TicksOverAllPanelsAreBounded) {
  Req r;
  r.width = r.height = 1e7;
  r.chart.facet = FacetFacts{"g", {}, FacetWrap{1}, {}};  // one column: every y list differs
  for (int i = 0; i < 1024; ++i) r.axes.y.tick_labels.push_back(std::to_string(i));
  r.axes.x.tick_labels = r.axes.y.tick_labels;
  r.groups = groups(1023);  // 1023 y lists and one x list: exactly the bound
  static_assert(kMaxLayoutTicks == 1024 * 1024);
  EXPECT_EQ(r.ok().axes.size(), 2046u);
  r.groups = groups(1024);
  auto refused = r.go();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            "layout too large: the axes of the panels would hold more than 1048576 ticks");
}

TEST(FacetGrid, FixedRatioAndRowStrips) {
  Req r;
  r.width = 432;
  r.height = 232;
  r.axes.show_x = false;
  r.chart.fixed_ratio = 1.0;
  EXPECT_EQ(r.ok().panels[0].plot_area, (Rect{116, 16, 200, 200}));

  Req f;
  f.width = f.height = 1000;
  f.chart.facet = FacetFacts{"g", std::string("r"), FacetWrap{2}, {}};
  f.groups = groups(4);
  const char* rows[] = {"u", "u", "v", "v"};
  for (int i = 0; i < 4; ++i) f.groups[i].row_field = "r", f.groups[i].row_value = rows[i];
  LayoutResult res = f.ok();
  EXPECT_FALSE(res.panels[0].row_strip_title);
  ASSERT_TRUE(res.panels[1].row_strip_title);
  EXPECT_EQ(res.panels[1].row_strip_title->text, "u");
  ASSERT_TRUE(res.panels[3].row_strip_title);
  EXPECT_EQ(res.panels[3].row_strip_title->text, "v");
  EXPECT_EQ(res.panels[3].row_facet_key, (FacetKey{"r", "v"}));
}

// ---------------------------------------------------------------- legends

TEST(Legend, ChoiceAndOverflow) {
  ColorbarInput cb{{{0.0, "#000000"}, {1.0, "#ffffff"}}, {"0", "1", "2", "3", "4"}};
  std::vector<LegendEntryInput> three = {{"a", SymbolKind::Circle}, {"b", SymbolKind::Square}, {"c", SymbolKind::Line}};
  Req r;
  r.colorbar = cb;
  r.entries = three;
  r.options.type = "gradient";
  LayoutResult res = r.ok();
  ASSERT_TRUE(res.legend && res.legend->colorbar);
  EXPECT_TRUE(res.legend->entries.empty());
  ASSERT_EQ(res.warnings.size(), 1u);
  EXPECT_EQ(std::get<LegendOverflowed>(res.warnings[0]).entries_dropped, 3u);

  Req sym;
  sym.colorbar = cb;
  sym.options.type = "symbol";
  EXPECT_FALSE(sym.ok().legend);

  Req nostops;
  nostops.colorbar = ColorbarInput{};
  nostops.options.type = "gradient";
  nostops.entries = {three[0], three[1]};
  res = nostops.ok();
  EXPECT_FALSE(res.legend);
  EXPECT_EQ(std::get<LegendOverflowed>(res.warnings.at(0)).entries_dropped, 2u);
}

TEST(Legend, ColorbarTicks) {
  Req r;
  r.colorbar = ColorbarInput{{{0.0, "#000"}}, {"0", "1", "2", "3", "4"}};
  r.options.tick_count = 3;
  LayoutResult res = r.ok();
  const auto& ticks = res.legend->colorbar->ticks;
  ASSERT_EQ(ticks.size(), 3u);
  EXPECT_EQ(ticks[0].label, "0");
  EXPECT_EQ(ticks[1].label, "2");
  EXPECT_EQ(ticks[2].label, "4");
  const Rect& bar = res.legend->colorbar->bar_rect;
  EXPECT_EQ(ticks[0].y, bar.y + bar.h);
  EXPECT_EQ(ticks[2].y, bar.y);
  EXPECT_EQ(bar.h, 180);
  EXPECT_EQ(bar.w, 14);
  r.options.tick_count = 2;
  res = r.ok();
  ASSERT_EQ(res.legend->colorbar->ticks.size(), 2u);
  EXPECT_EQ(res.legend->colorbar->ticks[1].label, "4");
  r.options.tick_count = 0;
  EXPECT_TRUE(r.ok().legend->colorbar->ticks.empty());
  std::string json;
  serialize_legend_layout(json, *r.ok().legend);
  EXPECT_NE(json.find("\"colorbar\":{\"bar_rect\":"), std::string::npos);
  EXPECT_NE(json.find("\"stops\":[[0.0,\"#000\"]],\"ticks\":[]}"), std::string::npos);
}

TEST(Legend, SymbolLegendRoomAndCapacity) {
  // Estimated width 500 in an inner width of 600: column 308, rect width 300.
  Req r;
  r.width = 632;
  r.entries = {{std::string(80, 'x'), SymbolKind::Square}};  // 80 x 6.6 = 528 + 16 + 16 > 300
  LayoutResult res = r.ok();
  ASSERT_TRUE(res.legend);
  EXPECT_EQ(res.legend->rect.w, 300);
  EXPECT_EQ(res.legend->rect.x, 16 + 600 - 308 + 8);
  EXPECT_EQ(res.panels[0].plot_area.w, 600 - 308);
  EXPECT_EQ(res.legend->entries[0].symbol_kind, SymbolKind::Square);
  EXPECT_EQ(res.legend->direction, LegendDirection::Vertical);

  // A vertical legend whose capacity computes to 0 still places one entry.
  Req tiny;
  tiny.height = 60;  // 28 inside: no row of entries, a plot of 14.8
  tiny.entries = {{"a", SymbolKind::Circle}, {"b", SymbolKind::Circle}};
  res = tiny.ok();
  EXPECT_EQ(res.legend->entries.size(), 1u);
  EXPECT_EQ(std::get<LegendOverflowed>(res.warnings.at(0)).entries_dropped, 1u);

  // A horizontal legend narrower than one item would hold room for none: it is left out.
  Req narrow;
  narrow.theme.legend_orient = LegendOrient::Top;
  narrow.width = 60;
  narrow.entries = {{"abcdefghij", SymbolKind::Circle}};
  res = narrow.ok();
  EXPECT_FALSE(res.legend);
  EXPECT_EQ(std::get<LegendOverflowed>(res.warnings.at(0)).entries_dropped, 1u);
}

TEST(Legend, TopLegendDirection) {
  Req r;
  r.theme.legend_orient = LegendOrient::Top;
  r.entries = {{"a", SymbolKind::Circle}, {"b", SymbolKind::Circle}};
  LayoutResult h = r.ok();
  EXPECT_EQ(h.legend->direction, LegendDirection::Horizontal);
  EXPECT_EQ(h.legend->entries[0].symbol_anchor_y, h.legend->entries[1].symbol_anchor_y);
  r.theme.legend_direction = LegendDirection::Vertical;
  LayoutResult v = r.ok();
  EXPECT_EQ(v.legend->rect, h.legend->rect);
  EXPECT_EQ(v.legend->direction, LegendDirection::Vertical);
  // (in as many columns as the band's width holds: both in one row)
  ASSERT_EQ(v.legend->entries.size(), 2u);
  EXPECT_EQ(v.legend->entries[0].symbol_anchor_y, v.legend->entries[1].symbol_anchor_y);
  EXPECT_LT(v.legend->entries[0].symbol_anchor_x, v.legend->entries[1].symbol_anchor_x);
}

TEST(Legend, AuxSizeLegend) {
  Req r;
  AuxLegendInput a;
  a.kind = AuxLegendInput::Kind::Size;
  a.size_entries = {{"small", std::string("#ff0000"), 3}, {"big", {}, 10}};
  r.aux = {a};
  LayoutResult res = r.ok();
  ASSERT_EQ(res.aux_legends.size(), 1u);
  const LegendLayout& l = res.aux_legends[0];
  double x = l.rect.x;
  for (const auto& e : l.entries) {
    EXPECT_EQ(e.symbol_anchor_x, x + 18);
    EXPECT_EQ(e.label_anchor_x, x + 32);
  }
  EXPECT_EQ(l.entries[0].color_hex, "#ff0000");
  EXPECT_EQ(l.entries[1].symbol_radius, 10);
  EXPECT_EQ(l.orient, LegendOrient::Right);
  std::string json = layout_result_to_json(res);
  EXPECT_NE(json.find("\"symbol_kind\":\"circle\",\"symbol_radius\":3.0,\"color_hex\":\"#ff0000\"}"),
            std::string::npos);
}

// ---------------------------------------------------------------- label wrapping

TEST(LabelWrap, Table) {
  TextMetrics m = kHeuristic.metrics();  // font size 10: 6 px per character
  struct Case {
    const char* label;
    std::optional<std::string> wrapped;
  } cases[] = {
      {"hello_world", "hello\nworld"},
      {"hello world", "hello\nworld"},
      {"ab cd", "ab cd"},
      {"abcdef_x y", std::nullopt},
      {"oneTwoThree", "one\nTwo\nThree"},
      {"ABCDEFGH", std::nullopt},
      {"hellothere", std::nullopt},
      {"a__b", "a\n\nb"},
      {" ab", "ab"},
      {"ab ", "ab "},
      {"\xC3\xA9t\xC3\xA9\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9\n\xC3\x89t\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(wrap_label(c.label, m, 30, 10), c.wrapped) << c.label;
  EXPECT_EQ(truncate_label("abcdefgh", m, 0, 10), "\xE2\x80\xA6");
  EXPECT_EQ(truncate_label("abcdefgh", m, 30, 10), "abcd\xE2\x80\xA6");
  EXPECT_EQ(truncate_label("ab", m, 30, 10), "ab\xE2\x80\xA6");
}

// The heuristic metrics, counting the bytes they are handed.
struct CountingMetrics {
  mutable std::size_t bytes = 0;
  static double width(const void* ctx, const char* t, std::size_t len, double fs) {
    static_cast<const CountingMetrics*>(ctx)->bytes += len;
    return HeuristicMetrics::text_width(&kHeuristic, t, len, fs);
  }
  static double line(const void*, double fs) { return fs * 1.2; }
  static double extend(const void* ctx, double& run, const char* t, std::size_t len, double fs) {
    static_cast<const CountingMetrics*>(ctx)->bytes += len;
    return HeuristicMetrics::extend_width(&kHeuristic, run, t, len, fs);
  }
  TextMetrics metrics() const { return TextMetrics{this, &width, &line, &extend}; }
};

// Long labels are measured piece by piece: the results are those of measuring every
// candidate whole, and the work grows linearly with the label.
TEST(LabelWrap, LongLabelsAreFittedInLinearTime) {
  CountingMetrics counting;
  std::string long_words;
  for (int i = 0; i < 20000; ++i) long_words += "abcd ab ab ";
  EXPECT_TRUE(wrap_label(long_words, counting.metrics(), 1e6, 10));  // lines of up to 166,666 characters
  EXPECT_LE(counting.bytes, 3 * long_words.size());
  counting.bytes = 0;
  EXPECT_EQ(truncate_label(std::string(200000, 'x'), counting.metrics(), 6e5, 10).size(), 99999u + 3);
  EXPECT_LE(counting.bytes, 200000u + 3);

  TextMetrics m = kHeuristic.metrics();
  std::string words;
  for (int i = 0; i < 80000; ++i) words += i % 3 ? "ab " : "abcd ";  // 240 KB
  words.pop_back();
  // font size 0: every candidate fits, the whole label is one line
  auto one = wrap_label(words, m, 30, 0);
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, words);
  auto lines = wrap_label(words, m, 60, 10);  // 10 characters a line
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->substr(0, 24), "abcd ab ab\nabcd ab ab\nab");
  std::string chars(640000, 'x');
  std::string cut = truncate_label(chars, m, 1e9, 10);
  EXPECT_EQ(cut.size(), chars.size() + 3);  // all of it fits, then the ellipsis
  EXPECT_EQ(truncate_label(chars, m, 606, 10), std::string(100, 'x') + "\xE2\x80\xA6");
}

// A title wider than its room is broken between words and never cut inside one (but a word
// alone too wide); text past the last line allowed ends it with "…".
TEST(TitleWrap, Table) {
  TextMetrics m = kHeuristic.metrics();  // font size 10: 6 px per character
  const std::string e = "\xE2\x80\xA6";
  struct Case {
    std::string text;
    double width, lines;
    std::string out;
  } cases[] = {
      {"fits as it is", 78, 1, "fits as it is"},
      {"fits  as it is ", 90, 1, "fits  as it is "},             // a text that fits keeps its spaces
      {"quarterly sales of outdoor gear", 60, 9, "quarterly\nsales of\noutdoor\ngear"},
      {"quarterly sales of outdoor gear", 60, 2, "quarterly\nsales of" + e},
      {"quarterly sales of outdoor gear", 60, 1, "quarterly" + e},
      {"sales of outdoor gear", 48, 1, "sales" + e},             // "sales of…" would be 54 wide
      {"  sales   of outdoor ", 60, 9, "sales   of\noutdoor"},  // the spaces at a break go
      {"unbreakable", 30, 9, "unbr" + e},                        // a word alone too wide is cut
      {"ab unbreakable cd", 30, 9, "ab\nunbr" + e},               // and ends the text
      {"ab cd", 0, 9, e},
  };
  for (const auto& c : cases) EXPECT_EQ(wrap_title(c.text, m, c.width, 10, c.lines), c.out) << c.text;
  // no room for a line: one line all the same
  EXPECT_EQ(wrap_title("ab cd ef", m, 30, 10, 0), "ab" + e);
  EXPECT_EQ(fit_label("abcdef", m, 36, 10), "abcdef");
  EXPECT_EQ(fit_label("abcdefg", m, 36, 10), "abcde" + e);
}

// A legend past half the inner width beside the plot keeps its texts inside it: the title of
// a symbol legend cut to its rectangle, a colour bar cut to half the width with its texts.
TEST(LayoutEngine, LegendTextsStayInsideTheirRectangle) {
  const std::string e = "\xE2\x80\xA6";  // 6.6 px at size 11
  Req r;  // inner width 368
  r.legend_title = std::string(60, 't');
  r.entries = {LegendEntryInput{"a", SymbolKind::Circle}};
  LayoutResult res = r.ok();
  ASSERT_TRUE(res.legend && res.legend->title);
  EXPECT_EQ(res.legend->rect.w, 184);
  EXPECT_EQ(res.legend->title->text, std::string(24, 't') + e);  // (184 - 16 - 6.6) / 6.6
  EXPECT_EQ(res.legend->entries.at(0).label, "a");
  r.entries.clear();
  r.colorbar = ColorbarInput{{{0.0, "#000000"}, {1.0, "#ffffff"}}, {"0", std::string(40, '9')}};
  res = r.ok();
  ASSERT_TRUE(res.legend && res.legend->colorbar);
  // the labels of a colour bar are values: never cut, the legend takes the width they need
  EXPECT_NEAR(res.legend->rect.w, 14 + 4 + 40 * 6.6 + 16, 1e-9);
  EXPECT_NEAR(res.panels.at(0).plot_area.w, 368 - res.legend->rect.w - 12, 1e-9);
  EXPECT_EQ(res.legend->title->text, std::string(41, 't') + e);  // (298 - 16 - 6.6) / 6.6
  EXPECT_EQ(res.legend->colorbar->ticks.at(0).label, "0");
  EXPECT_EQ(res.legend->colorbar->ticks.at(1).label, std::string(40, '9'));
  // labels that fit in half the width leave the title cut to it
  r.colorbar->tick_labels = {"0", "1"};
  res = r.ok();
  EXPECT_EQ(res.legend->rect.w, 184);
  EXPECT_EQ(res.legend->title->text, std::string(24, 't') + e);  // (184 - 16 - 6.6) / 6.6
  // a legend that fits keeps its texts
  r.legend_title = "title";
  r.colorbar->tick_labels = {"0", "1"};
  res = r.ok();
  EXPECT_EQ(res.legend->title->text, "title");
  EXPECT_EQ(res.legend->colorbar->ticks.at(1).label, "1");
}

TEST(TitleWrap, LongTitlesAreFittedInLinearTime) {
  CountingMetrics counting;
  std::string words;
  for (int i = 0; i < 20000; ++i) words += "abcd ab ab ";
  std::string lines = wrap_title(words, counting.metrics(), 60, 10, 1e9);
  EXPECT_EQ(lines.substr(0, 22), "abcd ab ab\nabcd ab ab\n");
  EXPECT_LE(counting.bytes, 3 * words.size());
  counting.bytes = 0;
  // a last line of many words that nearly fills its room
  std::string last = std::string(99, 'x') + " ";
  for (int i = 0; i < 50000; ++i) last += "a ";
  last += "b" + std::string(200, 'y');
  // (its 100,099 characters measure 600,594: no room for the ellipsis, the last "a" goes)
  std::string one = wrap_title(last, counting.metrics(), 600598, 10, 1);
  EXPECT_EQ(one.size(), 100097u + 3);
  EXPECT_LE(counting.bytes, 4 * last.size());
}

// ---------------------------------------------------------------- axis layout

TEST(AxisLayout, Cascade) {
  TextMetrics m = kHeuristic.metrics();
  Rect plot{10, 20, 300, 200};
  AxisLayoutInput in;
  XAxisResult r = layout_x_axis(in, plot, 0, 8, m, 10, 13, 8);
  EXPECT_TRUE(r.axis.ticks.empty());
  EXPECT_FALSE(r.labels_elided);

  in.tick_labels = repeat("abcd", 10);
  r = layout_x_axis(in, plot, 0, 8, m, 10, 13, 8);
  EXPECT_EQ(r.axis.ticks[0].label_angle, 0);
  EXPECT_EQ(r.axis.ticks[0].position, 25);
  EXPECT_EQ(r.axis.ticks[9].position, 10 + 30 * 9.5);

  in.tick_labels = repeat("abcdef", 10);
  r = layout_x_axis(in, plot, 0, 8, m, 10, 13, 8);
  EXPECT_EQ(r.axis.ticks[0].label_angle, -45);
  EXPECT_FALSE(r.axis.ticks[0].label_font_size);

  in.label_angle = -45;
  r = layout_x_axis(in, plot, 0, 8, m, 10, 13, 8);
  EXPECT_FALSE(r.labels_elided);
  EXPECT_EQ(r.axis.ticks[3].label, "abcdef");
  in.label_angle = 0;
  r = layout_x_axis(in, plot, 0, 8, m, 10, 13, 8);
  EXPECT_TRUE(r.labels_elided);
  EXPECT_EQ(r.elided_count, 10u);
  EXPECT_EQ(r.axis.ticks[0].label, "abcd\xE2\x80\xA6");
  EXPECT_TRUE(r.axis.ticks[0].elided);

  // A reduced font when that is enough: 5 chars = 30 px > 27, at 8.2 = 24.6 <= 27.
  in.label_angle.reset();
  in.tick_labels = repeat("abcde", 10);
  r = layout_x_axis(in, plot, 0, 8, m, 10, 13, 8);
  EXPECT_EQ(r.axis.ticks[0].label_angle, 0);
  EXPECT_EQ(r.axis.ticks[0].label_font_size, 10 * 0.82);
}

TEST(AxisLayout, TickFractions) {
  TextMetrics m = kHeuristic.metrics();
  Rect plot{10, 20, 300, 200};
  AxisLayoutInput in;
  in.tick_labels = {"a", "b", "c"};
  in.tick_fractions = TickFractions{{0, 0.5, 1}, {0.25, NAN, 0.75}, 0.05};
  XAxisResult r = layout_x_axis(in, plot, 0, 8, m, 10, 13, 8);
  EXPECT_EQ(r.axis.ticks[0].position, 18);
  EXPECT_EQ(r.axis.ticks[1].position, 160);
  EXPECT_EQ(r.axis.ticks[2].position, 302);
  ASSERT_EQ(r.axis.minor_ticks.size(), 2u);  // the NaN minor tick is skipped
  EXPECT_FALSE(r.axis.minor_ticks[0].is_major);
  EXPECT_EQ(r.axis.minor_ticks[0].label, "");
  // y: fraction 0 at the bottom
  AxisLayout y = layout_y_axis(in, plot, 0, m, 10, 13, 8);
  EXPECT_EQ(y.ticks[0].position, 220 - 8);
  EXPECT_EQ(y.ticks[2].position, 28);
  // A NaN major fraction: band centres for all
  in.tick_fractions->major = {0, NAN, 1};
  r = layout_x_axis(in, plot, 0, 8, m, 10, 13, 8);
  EXPECT_EQ(r.axis.ticks[0].position, 60);
  EXPECT_EQ(r.axis.minor_ticks.size(), 2u);
  // Fewer fractions than labels: band centres, never a read past the list.
  in.tick_fractions->major = {0.5};
  r = layout_x_axis(in, plot, 0, 8, m, 10, 13, 8);
  EXPECT_EQ(r.axis.ticks[2].position, 260);
}

TEST(AxisLayout, CoincidingTicks) {
  TextMetrics m = kHeuristic.metrics();
  Rect plot{0, 0, 300, 200};
  AxisLayoutInput in;
  in.tick_labels = {"abc", "", "abcdef"};
  in.tick_fractions = TickFractions{{0.5, 0.5, 0.5}, {}, 0};
  // Slot 0: labels on one pixel would print over each other, so only the first stays, whole,
  // however few the labels are (at most the cull threshold, or more).
  for (std::uint32_t threshold : {8u, 2u}) {
    XAxisResult r = layout_x_axis(in, plot, 0, threshold, m, 10, 13, 8);
    ASSERT_EQ(r.axis.ticks.size(), 3u);
    EXPECT_EQ(r.axis.ticks[0].label_angle, -90);
    EXPECT_EQ(r.axis.ticks[0].label, "abc");
    EXPECT_FALSE(r.axis.ticks[0].culled);
    EXPECT_TRUE(r.axis.ticks[1].culled);
    EXPECT_TRUE(r.axis.ticks[2].culled);
    EXPECT_FALSE(r.labels_elided);
  }
}

TEST(AxisLayout, VerticalLabelsAreThinnedByTheirThickness) {
  TextMetrics m = kHeuristic.metrics();
  Rect plot{0, 0, 100, 200};
  AxisLayoutInput in;
  in.tick_labels = repeat("abcdefghijklmnopqrst", 20);  // 120 px, slot 5, line 12
  XAxisResult r = layout_x_axis(in, plot, 0, 8, m, 10, 13, 8);
  ASSERT_EQ(r.axis.ticks.size(), 20u);
  for (std::size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(r.axis.ticks[i].label_angle, -90);
    // names take the least size, three quarters of 10 (a line of 9), then stride ceil(9 / 5)
    EXPECT_EQ(r.axis.ticks[i].label_font_size, 7.5) << i;
    EXPECT_EQ(r.axis.ticks[i].culled, i % 2 != 0) << i;
  }
  // (the names left out for room are counted)
  EXPECT_TRUE(r.labels_elided);
  EXPECT_EQ(r.elided_count, 10u);
  // Enough room for each vertical line: nothing culled.
  plot.w = 20 * 12;
  r = layout_x_axis(in, plot, 0, 8, m, 10, 13, 8);
  for (const auto& t : r.axis.ticks) EXPECT_FALSE(t.culled);
}

// A crowded axis keeps one label in k: with the ticks' steps from an anchor (0 on a number
// axis), those at multiples of k steps from it; without, every k-th from where the scale
// starts. Every tick stays, at its place.
TEST(AxisLayout, ThinnedLabelsKeepMultiplesOfTheStrideFromTheAnchor) {
  TextMetrics m = kHeuristic.metrics();  // a line of 12 px at font size 10
  struct Case {
    double height;                    // 11 ticks, one tenth of it apart
    std::vector<std::int64_t> steps;  // first tick at the bottom
    std::vector<std::size_t> shown;
  };
  const std::vector<Case> cases = {
      {100, {}, {0, 2, 4, 6, 8, 10}},  // no anchor: from the start
      {100, {-3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7}, {1, 3, 5, 7, 9}},  // -0.3 .. 0.7: 0 stays
      {100, {9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, {1, 3, 5, 7, 9}},  // 0.45 .. 0.95: 0.5 ...
      {100, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0, 2, 4, 6, 8, 10}},
      {50, {-4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6}, {1, 4, 7, 10}},  // stride 3: -3, 0, 3, 6
      {50, {7, 6, 5, 4, 3, 2, 1, 0, -1, -2, -3}, {1, 4, 7, 10}},   // a reversed domain
      {100, {-3, -2, -1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 3, 5, 7, 9}},  // a gap (a broken axis)
  };
  for (const Case& c : cases) {
    AxisLayoutInput in;
    TickFractions tf;
    for (int i = 0; i < 11; ++i) {
      in.tick_labels.push_back("0.55");
      tf.major.push_back(i / 10.0);
    }
    tf.steps_from_anchor = c.steps;
    in.tick_fractions = tf;
    AxisLayout a = layout_y_axis(in, Rect{40, 0, 200, c.height}, 0, m, 10, 13, 8);
    ASSERT_EQ(a.ticks.size(), 11u);
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < a.ticks.size(); ++i) {
      EXPECT_DOUBLE_EQ(a.ticks[i].position, c.height - c.height * static_cast<double>(i) / 10.0);
      if (!a.ticks[i].culled) shown.push_back(i);
    }
    EXPECT_EQ(shown, c.shown) << c.height << (c.steps.empty() ? "" : " from " + std::to_string(c.steps[0]));
  }
}

TEST(AxisLayout, Titles) {
  TextMetrics m = kHeuristic.metrics();
  Rect plot{50, 20, 300, 200};
  AxisLayoutInput in;
  in.title = "T";
  in.tick_labels = {"abc"};
  XAxisResult x = layout_x_axis(in, plot, 0, 8, m, 10, 13, 8);
  EXPECT_DOUBLE_EQ(x.axis.title->anchor_y, 220 + 12 + 8 + 13 * 1.2 * 0.5);
  EXPECT_EQ(x.axis.title->anchor_x, 200);
  EXPECT_EQ(x.axis.title->angle, 0);
  in.title_padding = 2;
  in.title_font_size = 20;
  AxisLayout y = layout_y_axis(in, plot, 0, m, 10, 13, 8);
  EXPECT_DOUBLE_EQ(y.title->anchor_x, 50 - 18 - 2 - 24 * 0.5);
  EXPECT_EQ(y.title->anchor_y, 120);
  EXPECT_EQ(y.title->angle, -90);
  EXPECT_EQ(y.title_font_size, 20);
}

// ---------------------------------------------------------------- JSON form

TEST(LayoutJson, ValuesAndOmissions) {
  LayoutResult r;
  r.viewport = Rect{0, 0, 400, 300};
  AxisLayout a;
  AxisTick t;
  t.position = NAN;
  t.label = "a\nb\"";
  t.label_font_size = 9.02;
  a.ticks = std::vector<AxisTick>{t};
  a.title_color_rgba = Color{1, 2, 3, 255};
  a.label_padding = 1e21;
  r.axes.push_back(a);
  r.warnings.push_back(LabelsElided{1, 4});
  std::string j = layout_result_to_json(r);
  EXPECT_NE(j.find("\"ticks\":[{\"position\":null,\"label\":\"a\\nb\\\"\",\"label_angle\":0.0,"
                   "\"elided\":false,\"culled\":false,\"label_font_size\":9.02,\"is_major\":true}]"),
            std::string::npos)
      << j;
  // A float in exponent form (the shared writer's spelling of the exponent).
  EXPECT_NE(j.find("\"title_color_rgba\":[1,2,3,255],\"label_padding\":1e"), std::string::npos) << j;
  EXPECT_NE(j.find("\"warnings\":[{\"kind\":\"labels_elided\",\"axis\":1,\"count\":4}]"), std::string::npos);
  EXPECT_EQ(j.find("minor_ticks"), std::string::npos);
  EXPECT_EQ(debug_text(r.warnings[0]), "LabelsElided { axis: 1, count: 4 }");
  EXPECT_EQ(debug_text(LegendOverflowed{2}), "LegendOverflowed { entries_dropped: 2 }");
  EXPECT_EQ(debug_text(EmptyPartitions{{"a=\"q\""}}), "EmptyPartitions { keys: [\"a=\\\"q\\\"\"] }");
}

// ---------------------------------------------------------------- compute_layout

TEST(ComputeLayout, Arguments) {
  ComputeLayoutRequest req;
  req.width = 400;
  req.height = 300;
  auto j = compute_layout_json(req);
  ASSERT_TRUE(j.ok());
  EXPECT_EQ(j.value().rfind("{\"viewport\":{\"x\":0.0,\"y\":0.0,\"w\":400.0,\"h\":300.0},\"panels\":[", 0), 0u);
  EXPECT_EQ(compute_layout_json(req).value(), j.value());  // deterministic

  req.legend_orient = "Right";
  EXPECT_EQ(compute_layout_json(req).error(),
            "legend_orient must be one of right|left|top|bottom; got 'Right' (closest: 'right')");
  req.legend_orient = "bottom";
  req.width = 0;
  EXPECT_EQ(compute_layout_json(req).error(),
            "invalid viewport: width=0, height=300 (both must be > 0)");
  req.width = 400;
  req.legend_entries = {{"a", "sqaure"}, {"b", "square"}, {"c", "line"}};
  auto res = compute_layout_result(req);
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res.value().legend->orient, LegendOrient::Bottom);
  EXPECT_EQ(res.value().legend->entries[0].symbol_kind, SymbolKind::Circle);
  EXPECT_EQ(res.value().legend->entries[1].symbol_kind, SymbolKind::Square);
  EXPECT_EQ(res.value().legend->entries[2].symbol_kind, SymbolKind::Line);

  req.legend_entries.clear();
  req.x_tick_labels = repeat("a very long tick label", 12);
  req.label_angle = 45;
  res = compute_layout_result(req);
  for (const auto& t : res.value().axes.at(1).ticks) EXPECT_EQ(t.label_angle, 45);

  req.facet_groups = {{"g", "a", 3}, {"g", "b", 0}};
  req.chart.facet = FacetFacts{"g", {}, FacetWrap{2}, {}};
  res = compute_layout_result(req);
  EXPECT_EQ(res.value().panels.size(), 2u);
}
