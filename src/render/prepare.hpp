// Render preparation: everything the layout engine and scene building need that does not
// depend on the canvas — named transform outputs, prepared layers, the scales of the first
// layer on unit ranges, axis inputs with tick label texts, legend inputs and facet groups.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arrow/array.hpp"
#include "layout/layout_engine.hpp"
#include "layout/theme.hpp"
#include "render/error.hpp"
#include "render/scale_resolve/resolve.hpp"
#include "spec/chart.hpp"
#include "spec/chart_config.hpp"
#include "transform/pipeline.hpp"

namespace tvx::render {

// A chart's layer (or the chart itself) with its channels completed from the chart's.
struct PreparedLayer {
  spec::MarkType mark = spec::MarkType::Point;
  spec::Encoding encoding;
  std::vector<spec::TransformSpec> transforms;
  std::optional<std::string> data_source;
  std::optional<spec::MarkKwargsSpec> mark_style;
  std::optional<spec::PositionAdjust> position;
  std::optional<spec::BlendMode> blend;
  // Whether its colour channel is its own: given by the layer, or the chart's own (a chart
  // without layers; the chart's channel for a layer of the chart's own mark). A text layer that
  // only inherits the chart's colour channel is not painted by it.
  bool own_colour = true;
};

// Options of the colour legend, read from the chart colour channel's legend object.
struct LegendOptions {
  std::optional<double> title_font_size;
  std::optional<std::uint64_t> tick_count;
  std::optional<double> label_font_size;
  std::optional<double> gradient_length;
  std::optional<double> gradient_thickness;
  std::optional<std::string> title;
  std::optional<std::vector<std::string>> values;
  std::optional<std::string> type;
  std::optional<std::uint32_t> columns;
  std::optional<layout::LegendDirection> direction;
  std::optional<layout::LegendOrient> orient;
};

// The legend part of RenderInputs: a function of the chart and its resolved scales.
struct LegendInputs {
  LegendOptions options;
  std::vector<layout::LegendEntryInput> entries;
  std::optional<std::string> color_legend_title;
  std::optional<layout::ColorbarInput> colorbar;
  std::vector<layout::AuxLegendInput> aux_legends;
  // Whether the size and shape legends draw their symbols in the theme's neutral colour: the
  // marks are coloured by a field of the colour legend's (an entry's own colour holds).
  bool neutral_symbols = false;
  // The colour, size, shape, stroke_dash and opacity channels the legends show (guide_channel):
  // what their options are read from.
  spec::Encoding shown;
};

// A field of a colour, size, shape, dash or opacity channel that a layer draws beside the one the
// chart's scale of that channel is resolved from (RenderInputs::scales): a scale of its own over
// the rows of the layers that draw it, which their marks read, and a legend of its own (its
// categories take the colours, shapes and patterns after those of the fields before it).
struct FieldScale {
  spec::EncodingSlot spec::Encoding::*member = nullptr;
  ResolvedScales scales;  // that channel's alone
  std::vector<std::size_t> layers;
};

// The position scales of one facet panel over its own rows, for an axis the facet resolves
// independently; on unit ranges as RenderInputs::scales, placed on the panel after layout.
struct PanelPositionScales {
  ResolvedScale x, y;
  RangePlacement x_placement, y_placement;
};

struct RenderInputs {
  layout::AxesLayoutInput axes;  // x, y and the show_x / show_y flags
  LegendInputs legend;
  ResolvedScales scales;  // first layer over the primary batch, x on [0, 1], y on [0, 1]
  // The further fields of the value channels, in channel then layer order.
  std::vector<FieldScale> field_scales;
  layout::FacetGroups facet_groups;
  // One per facet group (the layout's panel i is group i) when the facet resolves x or y
  // independently; none for a group whose rows are all the chart's or none (it shows `scales`).
  std::vector<std::optional<PanelPositionScales>> panel_scales;
  std::vector<RenderWarning> warnings;
  std::vector<PreparedLayer> layers;
  transform::NamedOutputs outputs;  // always holds FINAL_OUTPUT_KEY
  bool flipped = false;
  // Per layer, the fields of its position channels said to hold no value to place (its rows
  // are not counted again); "*" when its drawing nothing at all was said.
  std::vector<std::vector<std::string>> said_empty;
};

// True when the chart's facet resolves the y (else x) axis per panel (under a flip, the axis
// showing the chart's x channel is y).
bool independent_axis(const spec::ChartSpec& chart, bool y);

// The batch published under FINAL_OUTPUT_KEY.
const arrow::RecordBatch& final_output_batch(const RenderInputs& inputs);

// plot_size: the pixel size handed to the transforms that work in the chart's pixels (the
// caller passes the canvas size; preparation runs before layout).
// Fields that name no column (the chart's and its chart_config's) are refused once the
// transforms have run, before anything reads them.
RenderResult<RenderInputs> prepare_render_inputs(const spec::ChartSpec& chart, const arrow::RecordBatch& batch,
                                                 const layout::ThemeInputs& theme,
                                                 std::optional<transform::PlotSize> plot_size,
                                                 const spec::ChartConfig& config = {});

// The first field that names no column of the data it is read from, as the error refusing it
// ("channel x", "channel y of layers[1]", "tooltip_fields[0]", with the closest column): every
// channel of the chart (when a layer draws its data) and of each layer (its own channels, read
// from its data_source when it has one), then every field a chart_config section names; or none.
// A layer whose data_source no output has is left to the refusal naming its data_source.
// A column of the chart's data (`input`) that the transforms left out is named with what they give.
std::optional<RenderError> unknown_referenced_column(const spec::ChartSpec& chart, const spec::ChartConfig& config,
                                                     const transform::NamedOutputs& outputs,
                                                     const arrow::RecordBatch& input);

// "; closest column: 'sales'" for `field` among the batch's columns when one is close to it,
// else "; the columns are 'a', 'b', ..." ("" without columns).
std::string closest_column(const arrow::RecordBatch& batch, const std::string& field);

// ---- the stages, exposed for the scene build and for tests
// Large text and text views rebuilt as plain Utf8, half floats as Float32; schema metadata
// dropped.
arrow::RecordBatch normalise_columns(const arrow::RecordBatch& batch);
// The chart's transforms over the batch; in a faceted chart, per panel, the outputs joined in
// panel order with the facet columns present. `cut_from`, when given, receives rows in the order
// the chart without the facet reads them (unset without a facet): those the panels were cut from
// (the batch, or what the transforms that make a facet column left), or, when the steps run per
// panel are table steps (grouping, binning, reshaping) that reorder rows and the chart reads
// categories, the final output of those steps over all of them.
RenderResult<transform::NamedOutputs> transform_outputs(const spec::ChartSpec& chart, const arrow::RecordBatch& batch,
                                                        const transform::TransformContext& context,
                                                        arrow::RecordBatch* cut_from = nullptr);
// Whether the chart's coordinate system is a flip.
bool flipped(const spec::ChartSpec& chart);
// The flip exchange of an encoding's position channels: x with y, x2 with y2, each moved whole.
void exchange_positions(spec::Encoding& encoding);
// A chart without layers (or with an empty list) gives one implicit layer.
RenderResult<std::vector<PreparedLayer>> prepare_layers(const spec::ChartSpec& chart,
                                                        const transform::NamedOutputs& outputs);
// Whether a layer is a rect from x to x2 without y (or from y to y2 without x): a span over the
// plot's whole height (width), which needs no other position.
bool rect_span(spec::MarkType mark, const spec::Encoding& encoding);
// Whether a mark draws a channel at all (a line draws no shape, a bar no size): a channel given
// to a mark that does not draw it is named in the unread keys warning, and has no guide of it.
bool mark_draws(spec::MarkType mark, std::string_view channel);
// The name of a channel ("color", "stroke_dash", ...).
std::string_view channel_key(spec::EncodingSlot spec::Encoding::*member);
// Whether a prepared layer's marks vary with its channel of that name: it has the channel and
// its mark draws it (a text layer, a colour only its own).
bool layer_draws(const PreparedLayer& layer, std::string_view channel);
// The prepared layer whose channel `member` the chart's scale of it is resolved from: along a
// position, the first layer's that carries it (a rule of y alone takes none of the chart's x),
// with its second end (x2 goes with x); of a colour, size, shape, dash or opacity, the first
// layer's whose mark draws it, else the first that carries it; of any other channel, the first
// layer's. 0 where none does.
std::size_t scale_layer(const std::vector<PreparedLayer>& layers, spec::EncodingSlot spec::Encoding::*member);
// The encoding the chart's scales are resolved for: each channel of its scale_layer. Every
// reader of "the channel a scale was resolved from" reads it here, so the axes, the marks, the
// guides and the notes of unread keys stand on one resolution.
spec::Encoding scale_encoding(const std::vector<PreparedLayer>& layers);
// The channel `member` (color, size, shape, stroke_dash, x or y) as the drawn layers carry it,
// for its guide: the channel its scale was resolved from (scale_encoding's, else the
// chart's; x and y as the axes show them, under a flip exchanged), with the guide options of
// every channel the guide stands for (a legend: each of the field it shows; an axis: each along
// it) laid over one another: the chart's own where it gives one, else the first layer's that does
// (a legend's or an axis's options key by key; a title; a format with its type). None when no
// scale was resolved from such a channel.
spec::EncodingSlot guide_channel(const spec::ChartSpec& chart, const std::vector<PreparedLayer>& layers,
                                 spec::EncodingSlot spec::Encoding::*member);
// The scales the marks of layer `layer` read: `shared` (a panel's), with each channel of a
// further field (field_scales) the layer draws taken from that field's scale.
ResolvedScales layer_scales(const ResolvedScales& shared, const std::vector<FieldScale>& fields, std::size_t layer);
// Whether the layer draws a channel of a further field.
bool reads_field_scales(const std::vector<FieldScale>& fields, std::size_t layer);
// A copy of the chart whose encoding is the layer's, for resolving that layer's scales.
spec::ChartSpec chart_with_encoding(const spec::ChartSpec& chart, const spec::Encoding& encoding);
// For a chart with layers: its layers replaced by the prepared ones (channels completed from
// the chart's and exchanged under flip, effective position adjustments), so that scale
// resolution sees every layer's channels and stacking as its marks are drawn.
void use_prepared_layers(spec::ChartSpec& chart, const std::vector<PreparedLayer>& layers);
// (the chart configuration's axis sections give the tick counts the chart's own axes leave unset)
layout::AxesLayoutInput prepare_axis_inputs(const spec::ChartSpec& chart, const std::vector<PreparedLayer>& layers,
                                            const ResolvedScales& scales, const layout::ThemeInputs& theme,
                                            const spec::ChartConfig& config = {});
// The colour legend or bar, and the size, shape, dash and opacity legends, of the channels whose
// marks vary with them (layer_draws); then a legend of each further field of a channel.
LegendInputs prepare_legend_inputs(const spec::ChartSpec& chart, const ResolvedScales& scales,
                                   const std::vector<PreparedLayer>& layers,
                                   const std::vector<FieldScale>& fields = {});

}  // namespace tvx::render
