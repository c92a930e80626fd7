/*
 * Checks the steps between a chart spec and the layout: reading loosely typed options, merging
 * layers, preparing axis, legend and facet inputs, overlaying chart config and resolving
 * interaction parameters. Most cases start from base_chart or a small batch and look at the
 * prepared values, not at drawn nodes. Options that cannot be read are expected to fall back
 * quietly, while an unknown column or data source comes back as an error result. Several helpers
 * change their argument in place, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include "batch.hpp"
#include "render/config_overlay.hpp"
#include "render/facet.hpp"
#include "render/interaction.hpp"
#include "render/options.hpp"
#include "render/prepare.hpp"

namespace tvx::render {
namespace {

using namespace testing;
using spec::JsonArray;
using spec::JsonObject;

TEST(Options, Readers) {
  EXPECT_FALSE(read_tick_count(nullptr));
  // The snake-case key hides the camel-case one even when its value is unusable: -1 gives no count
  // and the 5 is not tried.
  JsonObject o{{"tick_count", std::int64_t(-1)}, {"tickCount", std::uint64_t(5)}};
  EXPECT_FALSE(read_tick_count(&o));
  JsonObject o2{{"tickCount", std::uint64_t(5)}};
  EXPECT_EQ(read_tick_count(&o2), 5u);
  // A count must be stored as an integer. 5.0 is refused although it is a whole number.
  JsonObject o3{{"tick_count", 5.0}};
  EXPECT_FALSE(read_tick_count(&o3));
  spec::EncodingSpec ch{"f"};
  ch.format = ".1f";
  // Axis keys go before the channel's own format, so ".2f" replaces ".1f".
  JsonObject f1{{"labelFormat", std::string(".2f")}, {"label_format_type", std::string("number")}};
  EXPECT_EQ(read_label_format_keys(&ch, &f1), (std::pair<std::optional<std::string>, std::optional<std::string>>{".2f", "number"}));
  // The number under label_format is not a usable format, yet it still hides labelFormat. The
  // reader then falls back to the channel's ".1f".
  JsonObject f2{{"label_format", std::uint64_t(3)}, {"labelFormat", std::string(".2f")}};
  EXPECT_EQ(read_label_format_keys(&ch, &f2).first, ".1f");
  // Matching is case-sensitive: "Left" does not get the code of "left".
  EXPECT_EQ(parse_legend_orient("Left"), 4);
  EXPECT_EQ(parse_legend_orient("left"), 1);
  EXPECT_EQ(parse_legend_direction("horizontal"), 1);
  // Whole numbers print without a fraction or exponent, others with at most four decimals:
  // 0.123456 becomes 0.1235. Nested arrays print as compact JSON.
  JsonArray a{std::uint64_t(1), 2.5, std::string("a"), true, spec::JsonNull{}, JsonArray{std::uint64_t(1), std::uint64_t(2)},
              1e20, -3.0, 0.123456};
  EXPECT_EQ(value_texts(a), (std::vector<std::string>{"1", "2.5", "a", "true", "null", "[1,2]",
                                                      "100000000000000000000", "-3", "0.1235"}));
  EXPECT_EQ(string_entries(JsonArray{std::string("a"), std::uint64_t(1), std::string("b")}),
            (std::vector<std::string>{"a", "b"}));
  spec::EncodingSpec t{"field"};
  // A title that is not text is ignored, and the field name stands in for it.
  t.legend = spec::LegendSpec{{{"title", std::uint64_t(7)}}};
  EXPECT_EQ(legend_title(t), "field");
}

TEST(Options, AxisTickLabelFormats) {
  auto lin = ResolvedScale{scale::make_linear_scale({0, 10}, {0, 1}, false, false)};
  // A number format is passed on with the labels untouched, so the text stays "1" and the format
  // comes back as the second value.
  auto [t1, f1] = format_axis_tick_labels({"1"}, std::string(".1f"), std::nullopt, lin, 10, false);
  EXPECT_EQ(t1, (std::vector<std::string>{"1"}));
  EXPECT_EQ(f1, ".1f");
  // "Time" with a capital is not the time type, so here too the pattern is handed on and not
  // applied.
  auto [t2, f2] = format_axis_tick_labels({"1"}, std::string("%Y"), std::string("Time"), lin, 10, false);
  EXPECT_EQ(f2, "%Y");
  // A time type formats the labels at once and returns no format. Returning one would have it
  // applied a second time, to text already formatted.
  auto [t3, f3] = format_axis_tick_labels({"0"}, std::string("%Y"), std::string("time"), lin, 10, false);
  EXPECT_FALSE(f3);
  EXPECT_EQ(t3, (std::vector<std::string>{"1970"}));
  auto [t5, f5] = format_axis_tick_labels({"0"}, std::string("%Y"), std::nullopt, lin, 10, false);
  EXPECT_FALSE(f5);  // applied now (as a number format: no time type was given)
  const double year = 365.25 * 86400000;
  // Four years of 365.25 days are 1461 days, which is exactly 1970 to 1973 with one leap day. The
  // domain therefore ends on the first day of 1974.
  auto time = ResolvedScale{scale::make_time_scale({0, 4 * year}, {0, 1}, false, false)};
  auto labels = time.tick_labels(4);
  auto [t4, f4] = format_axis_tick_labels(labels, std::string("%Y"), std::nullopt, time, 4, true);
  // With the last argument true the labels come back with the end of the domain first.
  EXPECT_EQ(t4.front(), "1974");
  EXPECT_EQ(t4.back(), "1970");
}

// The smallest chart with both positions set. Batches in these tests often have no column "b", so
// a test that prepares the chart replaces y first.
spec::ChartSpec base_chart() {
  spec::ChartSpec c;
  c.encoding.x = spec::EncodingSpec{"a"};
  c.encoding.y = spec::EncodingSpec{"b"};
  return c;
}

TEST(Layers, MergingFlipAndSources) {
  auto c = base_chart();
  c.encoding.x->title = "A";
  spec::Layer l1;
  l1.encoding.color = spec::EncodingSpec{"c"};
  l1.encoding.x = spec::EncodingSpec{"a"};
  spec::Layer l2 = l1;
  l2.data_source = "zeta";
  c.layers = std::vector<spec::Layer>{l1, l2};
  transform::NamedOutputs outs{{"__final__", {}}, {"zeta", {}}, {"alpha", {}}};
  auto layers = prepare_layers(c, outs);
  ASSERT_TRUE(layers.ok());
  // Merging goes down to the properties of a channel: the layer has its own x without a title, and
  // takes the title from the chart's x.
  EXPECT_EQ(layers.value()[0].encoding.x->title, "A");
  EXPECT_EQ(layers.value()[0].encoding.y->field, "b");
  EXPECT_FALSE(layers.value()[1].encoding.y);  // a layer with its own source inherits no position
  EXPECT_EQ(layers.value()[1].encoding.color->field, "c");
  c.layers->at(0).data_source = "nope";
  // The available keys are listed in sorted order, not in the order they were added above, which
  // keeps the message stable.
  EXPECT_EQ(prepare_layers(c, outs).error().text(),
            "transform failed: layer 0 data_source 'nope' not found in transform outputs; available keys: "
            "[__final__, alpha, zeta]");
  auto flip = base_chart();
  flip.encoding.x2 = spec::EncodingSpec{"c"};
  flip.coord = spec::coord::Flip{};
  auto fl = prepare_layers(flip, outs);
  // A flip is done on the encodings while layers are prepared: x becomes y and x2 goes along as
  // y2. Later steps then see channels already swapped.
  EXPECT_EQ(fl.value()[0].encoding.y->field, "a");
  EXPECT_EQ(fl.value()[0].encoding.y2->field, "c");
  auto empty = base_chart();
  // An empty layer list is treated like none at all, and the chart itself becomes the single
  // layer.
  empty.layers = std::vector<spec::Layer>{};
  EXPECT_EQ(prepare_layers(empty, outs).value().size(), 1u);
}

TEST(Prepare, AxisInputs) {
  auto b = batch({f64("a", {0, 10}), str("k", {"p", "q"})});
  auto c = base_chart();
  c.encoding.y = spec::EncodingSpec{"a"};
  // Two spellings of one key are given: the text under labelAngle leaves the angle unset, and the
  // 30 under label_angle is not used. A title of blanks counts as no title.
  c.encoding.y->axis = spec::AxisSpec{{{"labelAngle", std::string("45")}, {"label_angle", 30.0}, {"grid", false},
                                       {"title", std::string("   ")}}};
  c.encoding.x = spec::EncodingSpec{"k"};
  auto in = prepare_render_inputs(c, b, layout::ThemeInputs{}, std::nullopt);
  ASSERT_TRUE(in.ok());
  const auto& y = in->axes.y;
  // The y axis lists its ticks from the top down, so the largest value comes first. Labels and
  // fractions are matched by index and must run the same way.
  EXPECT_EQ(y.tick_labels.front(), "10");
  EXPECT_EQ(y.tick_labels.back(), "0");
  EXPECT_GT(y.tick_fractions->major.front(), y.tick_fractions->major.back());
  EXPECT_FALSE(y.label_angle);
  EXPECT_FALSE(y.show_grid);
  EXPECT_FALSE(y.title);
  EXPECT_TRUE(y.tick_fractions->minor.empty());
  EXPECT_NEAR(y.tick_fractions->inset, 0.05, 1e-12);
  const auto& x = in->axes.x;
  EXPECT_EQ(x.tick_labels, (std::vector<std::string>{"p", "q"}));
  // A category axis carries labels in order of the data and no fractions.
  EXPECT_FALSE(x.tick_fractions);
  EXPECT_EQ(x.title, "k");
}

TEST(Prepare, LegendInputs) {
  auto b = batch({f64("a", {0, 1000}), f64("s", {1, 5}), str("k", {"p", "q"})});
  auto c = base_chart();
  c.encoding.x = spec::EncodingSpec{"a"};
  c.encoding.y = spec::EncodingSpec{"a"};
  c.encoding.color = spec::EncodingSpec{"a"};
  auto in = prepare_render_inputs(c, b, layout::ThemeInputs{}, std::nullopt);
  ASSERT_TRUE(in->legend.colorbar);
  // (round values, as an axis ticks them, each at its value along the bar)
  EXPECT_EQ(in->legend.colorbar->tick_labels, (std::vector<std::string>{"0", "200", "400", "600", "800", "1000"}));
  // Each position is the value divided by the domain, for example 200 / 1000 = 0.2.
  EXPECT_EQ(in->legend.colorbar->tick_at, (std::vector<double>{0, 0.2, 0.4, 0.6, 0.8, 1}));
  EXPECT_EQ(in->legend.colorbar->stops.size(), 11u);
  EXPECT_EQ(in->legend.color_legend_title, "a");
  // size on the colour field: coloured size entries replace the colour bar
  c.encoding.size = spec::EncodingSpec{"a"};
  auto sized = prepare_render_inputs(c, b, layout::ThemeInputs{}, std::nullopt);
  EXPECT_FALSE(sized->legend.colorbar);
  ASSERT_EQ(sized->legend.aux_legends.size(), 1u);
  EXPECT_TRUE(sized->legend.aux_legends[0].size_entries.back().color);
  // categorical colour and a shape on another field
  c.encoding.size.reset();
  c.encoding.color = spec::EncodingSpec{"k"};
  // Disabling the legend removes its entries, but its other options are still read.
  c.encoding.color->legend = spec::LegendSpec{{{"disabled", true}, {"orient", std::string("top")}}};
  c.encoding.shape = spec::EncodingSpec{"k"};
  auto cat = prepare_render_inputs(c, b, layout::ThemeInputs{}, std::nullopt);
  EXPECT_TRUE(cat->legend.entries.empty());
  EXPECT_EQ(cat->legend.options.orient, layout::LegendOrient::Top);
  EXPECT_TRUE(cat->legend.aux_legends.empty());  // shape on the colour field
}

TEST(Prepare, Facets) {
  auto b = batch({f64("a", {1, 2, 3, 4}), str("g", {"b", "a", "b", std::nullopt}), str("r", {"x", "x", "y", "y"})});
  // (the row without a facet value in a group of its own, "null", the last)
  auto groups = collect_facet_groups(b, "g");
  ASSERT_EQ(groups->leading.size(), 3u);
  EXPECT_EQ(groups->count, 3u);
  EXPECT_EQ(groups->leading[0].value, "b");
  EXPECT_EQ(groups->leading[0].n_rows, 2u);
  EXPECT_EQ(groups->leading[2].value, "null");
  EXPECT_EQ(groups->leading[2].n_rows, 1u);
  // The last two arguments are rows and columns. The three values of g and two of r give six
  // cells, numbered along each row, so index 4 is the second row's middle cell.
  auto grid = collect_facet_grid_groups(b, "g", "r", 2, 3);
  ASSERT_EQ(grid->leading.size(), 6u);
  EXPECT_EQ(grid->leading[4].n_rows, 0u);  // (a, y) never occurs
  EXPECT_EQ(grid->leading[5].n_rows, 1u);  // (null, y)
  EXPECT_EQ(grid->grid_columns, 3u);
  EXPECT_EQ(grid->grid_rows, 2u);
  // The cells laid out come first, row by row, then the others in group order; those without
  // rows are found past them too.
  auto first = collect_facet_grid_groups(b, "g", "r", 2, 1);
  ASSERT_EQ(first->leading.size(), 6u);
  EXPECT_EQ(first->count, 6u);
  std::vector<std::pair<std::string, std::string>> order;
  for (const auto& g : first->leading) order.emplace_back(g.value, *g.row_value);
  EXPECT_EQ(order, (std::vector<std::pair<std::string, std::string>>{
                       {"b", "x"}, {"b", "y"}, {"a", "x"}, {"null", "x"}, {"a", "y"}, {"null", "y"}}));
  // Empty cells are listed on their own in the same order as in leading, so panels without data
  // can be found without counting rows.
  ASSERT_EQ(first->empty.size(), 2u);
  EXPECT_EQ(first->empty[0].value, "null");
  EXPECT_EQ(first->empty[0].row_value, "x");
  EXPECT_EQ(first->empty[1].value, "a");
  EXPECT_EQ(first->empty[1].row_value, "y");
  EXPECT_EQ(collect_facet_groups(b, "q").error().text(), "unknown column 'q' referenced by an encoding");
  auto injected = inject_facet_column(b, "region", "north");
  EXPECT_EQ(injected.schema->fields.back().name, "region");
  EXPECT_FALSE(injected.schema->fields.back().nullable);
  // A name that already exists is replaced and not added again: the batch keeps its three columns.
  EXPECT_EQ(inject_facet_column(b, "g", "z").columns.size(), 3u);
  auto part = partition_facet_rows(b, "g", "b");
  EXPECT_EQ(part->num_rows, 2);
  // Facet values match exactly, including case, and no match gives an empty batch, not an error.
  EXPECT_EQ(partition_facet_rows(b, "g", "B")->num_rows, 0);
  auto c = base_chart();
  c.encoding.y = spec::EncodingSpec{"a"};
  c.encoding.x = spec::EncodingSpec{"a"};
  c.facet = spec::FacetSpec{"g", std::nullopt, spec::facet_mode::Wrap{2}, std::nullopt, {}};
  auto in = prepare_render_inputs(c, b, layout::ThemeInputs{}, std::nullopt);
  ASSERT_TRUE(in.ok());
  EXPECT_EQ(final_output_batch(*in).num_rows, 4);  // the null facet row in a panel of its own
  EXPECT_EQ(in->facet_groups.count, 3u);
}

TEST(Prepare, NormalisesLargeText) {
  auto b = batch({str("t", {"a", std::nullopt}, arrow::TypeId::LargeUtf8)});
  auto n = normalise_columns(b);
  // Later code then has one text type to deal with. Nulls must survive the conversion.
  EXPECT_EQ(n.columns[0]->type.id, arrow::TypeId::Utf8);
  EXPECT_TRUE(n.columns[0]->is_null(1));
}

TEST(Overlay, AxisSectionsAndTicks) {
  layout::AxisLayoutInput x;
  spec::AxisConfigSpec all, only_x;
  all.label_angle = 45;
  only_x.label_angle = 90;
  only_x.title_color = "reddish";
  // A section fills in just what is still unset, so the first call wins: 45 stays and the later 90
  // is ignored. Callers have to apply the section with the highest priority first.
  apply_axis_config(x, all);
  apply_axis_config(x, only_x);
  EXPECT_EQ(x.label_angle, 45);
  EXPECT_FALSE(x.title_color_rgba);
  x.tick_values = std::vector<double>{0, 0.5, 1};
  x.tick_fractions = layout::TickFractions{{0, 1}, {0.5}, 0};
  scale::LogScale l;
  l.domain = {1, 10};
  // Labels must exist before positions are worked out, because the next step removes ticks and
  // labels together by index.
  format_explicit_ticks(x, ResolvedScale{l});
  EXPECT_EQ(x.tick_labels, (std::vector<std::string>{"0", "0.5", "1"}));
  explicit_ticks_to_fractions(x, ResolvedScale{l});
  // 0 has no log position and 0.5 lies below the domain: both leave with their labels
  ASSERT_TRUE(x.tick_fractions);
  EXPECT_EQ(x.tick_fractions->major, (std::vector<double>{0}));
  EXPECT_EQ(x.tick_labels, (std::vector<std::string>{"1"}));
}

TEST(Overlay, ThemeAndColour) {
  spec::ChartConfig c;
  c.axis_x = spec::AxisConfigSpec{};
  c.axis_x->grid_color = "#ff0000";
  c.axis = spec::AxisConfigSpec{};
  c.axis->label_color = "reddish";
  c.grid = spec::GridConfigSpec{};
  c.grid->color = "#00ff00";
  c.grid->x = true;
  c.grid->y = false;
  c.legend = spec::LegendConfigSpec{};
  c.legend->orient = "Top";
  c.title = spec::TitleConfigSpec{};
  c.title->anchor = "centre";
  layout::ThemeInputs base;
  base.title_anchor = layout::TextAnchor::End;
  auto t = effective_theme(base, c);
  // The x axis section's grid colour goes before the one in the grid section.
  EXPECT_EQ(t.grid_color, (Color{255, 0, 0, 255}));
  EXPECT_EQ(t.label_color, base.label_color);
  // Grid lines wanted on one axis are enough to turn the theme's grid on.
  EXPECT_TRUE(t.grid);
  // "Top" with a capital is not recognised, which leaves the legend on the right.
  EXPECT_EQ(t.legend_orient, layout::LegendOrient::Right);
  // An unknown anchor gives Start and does not keep the base theme's End, unlike an unreadable
  // colour, which keeps the base value.
  EXPECT_EQ(t.title_anchor, layout::TextAnchor::Start);
  c.title->anchor = "center";  // (read as its synonym "middle")
  EXPECT_EQ(effective_theme(base, c).title_anchor, layout::TextAnchor::Middle);

  spec::ColorConfigSpec cc;
  // Unreadable entries are dropped, leaving two colours, so the gradient runs straight from black
  // to white.
  cc.range = std::vector<std::string>{"#000", "nope", "#fff"};
  ResolvedColorScale seq{SequentialColor{color::ContinuousScheme::named(color::Colormap::Viridis), 0, 1}};
  apply_color_scale_overrides(seq, cc);
  EXPECT_EQ(*seq.color_for_value(0), (Color{0, 0, 0, 255}));
  EXPECT_EQ(*seq.color_for_value(1), (Color{255, 255, 255, 255}));
  ResolvedColorScale cat{CategoricalColor{{"a", "b"}, {{1, 1, 1, 255}}}};
  apply_color_scale_overrides(cat, cc);
  EXPECT_EQ(std::get<CategoricalColor>(cat.v).palette.size(), 2u);
  // (a domain of numbers is read by its first and last, as a channel's own domain is)
  cc.domain = std::vector<spec::JsonValue>{std::uint64_t(0), std::uint64_t(10), std::uint64_t(20)};
  apply_color_scale_overrides(seq, cc);
  EXPECT_EQ(seq.bounds(), (std::pair{0.0, 20.0}));
}

TEST(Overlay, SecondaryAxisRoom) {
  spec::ChartConfig c;
  c.structural.push_back(spec::SecondaryYSpec{"v"});
  layout::ThemeInputs t;
  layout::HeuristicMetrics hm;
  RenderInputs in;
  // The secondary axis finds its field in the final output batch. Its one value is null, so there
  // are no labels to measure.
  in.outputs.emplace(transform::FINAL_OUTPUT_KEY, batch({f64("v", {std::nullopt})}));
  reserve_secondary_axis(in, t, c, hm.metrics());
  // labels of 30 pixels without values, a tick and a gap, then the turned title
  EXPECT_DOUBLE_EQ(in.axes.right_band, 30 + t.tick_size + 8 + t.axis_title_padding + hm.metrics().line(t.title_font_size));
  // The room goes into the axis inputs and not into the theme's padding.
  EXPECT_FALSE(t.padding_right);
}

TEST(Interaction, DomainParamsAndBindings) {
  auto c = base_chart();
  spec::scale::Linear lin;
  lin.common.domain_param = "d";
  c.encoding.y->scale = lin;
  c.params.push_back(spec::ParameterSpec{"d", spec::ParameterKind::Variable,
                                         spec::JsonValue(JsonArray{std::uint64_t(0), std::uint64_t(100)}), std::nullopt,
                                         std::nullopt});
  c.params.push_back(spec::ParameterSpec{"l", spec::ParameterKind::Point, std::nullopt, spec::JsonValue(std::string("legend")),
                                         std::nullopt});
  // Bindings must be built first: the one for "d" comes from domain_param, which
  // resolve_domain_params clears. "d" gives one binding for each of the two panels and the legend
  // parameter adds a third.
  auto bindings = build_param_bindings(c.encoding, c, 2);
  ASSERT_EQ(bindings.size(), 3u);
  EXPECT_EQ(bindings[1].panel, 1u);
  EXPECT_EQ(bindings[2].role, ParamBindingRole::Legend);
  resolve_domain_params(c);
  const auto& common = std::get<spec::scale::Linear>(*c.encoding.y->scale).common;
  // The parameter's initial value becomes the plain domain, so later code needs no knowledge of
  // parameters.
  EXPECT_EQ(common.domain, (std::vector<double>{0, 100}));
  EXPECT_FALSE(common.domain_param);
  auto levels = build_panel_tick_levels(3, ResolvedScale{scale::make_linear_scale({0, 10}, {0, 100}, false, false)},
                                        ResolvedScale{scale::make_linear_scale({0, 10}, {0, 100}, false, false)});
  EXPECT_EQ(levels.panel_id, 3u);
  ASSERT_EQ(levels.x_levels.size(), 4u);
  // The last level has a very large upper zoom, so that zooming in does not run past the end of
  // the list.
  EXPECT_EQ(levels.x_levels[3].max_zoom, 1000000000);
}

}  // namespace
}  // namespace tvx::render
