// Scale resolution: a layer's channels, its rows and the plot extent become ResolvedScales.
// Column lookup across the named transform outputs, channel domains and category ordering
// live here too.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arrow/array.hpp"
#include "arrow/columns.hpp"
#include "base/result.hpp"
#include "layout/theme.hpp"
#include "render/error.hpp"
#include "render/scale_resolve/resolved.hpp"
#include "spec/chart.hpp"
#include "spec/chart_config.hpp"
#include "transform/pipeline.hpp"

namespace tvx::render {

using transform::NamedOutputs;
template <class T>
using RenderResult = Result<T, RenderError>;

// A column reader's error as the render error of the same text.
RenderError from_column_error(const arrow::ColumnError& e);

// The column of a field: the batch first, then the named outputs in ascending name order.
struct FieldColumn {
  const arrow::RecordBatch* batch;
  arrow::ArrayRef column;
};
std::optional<FieldColumn> find_field_column(std::string_view field, const arrow::RecordBatch& batch,
                                             const NamedOutputs& outputs);

// (lo, hi) of a continuous position channel over the field, its x2/y2 companion and the same
// channel of the chart's other layers.
RenderResult<std::pair<double, double>> numeric_channel_domain(char channel, const std::string& field,
                                                               const std::optional<std::string>& second,
                                                               const arrow::RecordBatch& batch,
                                                               const NamedOutputs& outputs,
                                                               const spec::ChartSpec& chart);

// Whether every column the same fields name (in `batch`, or in the named outputs where
// numeric_channel_domain reads them) holds integers, and one holds a value at least: the
// channel places whole numbers only.
bool whole_number_channel(char channel, const std::string& field, const std::optional<std::string>& second,
                          const arrow::RecordBatch& batch, const NamedOutputs& outputs, const spec::ChartSpec& chart);

// The keys of the scale request of a colour, size or opacity channel (`channel`, the one its
// scales were resolved from) that its resolved scale does not draw, each named under `where`
// ("color", "layers[0].encoding.size") with the reason.
void note_unread_scale_keys(std::string_view channel, const spec::EncodingSpec& ch, const ResolvedScales& scales,
                            const std::string& where, std::vector<std::string>& out);

// The dash patterns a dash channel's categories take in turn (an empty one: a solid line).
const std::vector<std::vector<double>>& dash_palette();
// The shape of the i-th category of a shape scale: the eight shapes in turn.
inline constexpr std::size_t kShapePalette = 8;
inline PointShape nth_shape(std::size_t i) { return static_cast<PointShape>(i % kShapePalette); }

// The colour map of the chart's polygons' mark style (the first polygon layer's), which colours
// the colour scale when the channel names no scheme; none without one.
std::optional<std::string> chart_polygon_cmap(const spec::ChartSpec& chart);

// The keys of the chart configuration's colour section that the colour scale does not draw,
// each named "'domain' in chart_config.color (kept but not read: ...)": none of them on a chart
// without a colour (but a scheme a mark of numbers without one reads: `reads_sequential`, an
// image or polygon mark, and `reads_palette`, a second y axis keeping off the palette); the
// schemes of the other kind of colour, or that a scheme of the channel's own (`ch`,
// scale_encoding's colour), the section's range or its scheme overrule; a palette's name on a
// colour of numbers; a domain or range the kind of colour does not read (`as_request`: the
// section is the channel's request of categories, config_overlay's colour_section_request).
// `theme` is the effective one (the section's scheme laid over the theme's).
void note_unread_colour_section(const spec::ColorConfigSpec& section, const spec::EncodingSlot& ch,
                                const ResolvedScales& scales, const layout::ThemeInputs& theme,
                                const std::optional<std::string>& style_cmap, bool reads_sequential,
                                bool reads_palette, bool as_request, std::vector<std::string>& out);

// The least value above 0 of a column of numbers (where a log scale over data that reach 0
// begins); none without one.
std::optional<double> smallest_positive(const arrow::ArrayData& column);

struct SortContext {
  std::string field;
  const arrow::RecordBatch* batch = nullptr;
  std::optional<std::string> x_field, y_field;
};
// The context of a sort over `batch`: a sort by "x" or "y" reads the field of the chart's
// channel of that name, which a flip exchanged with the other in `encoding`.
SortContext sort_context(std::string field, const arrow::RecordBatch& batch, const spec::Encoding& encoding,
                         bool flip);
// Categories in the order of first appearance of their texts in the column `field` of `order`
// (read as categories are read), those it lacks after them in their own order; unchanged when
// `order` has no such column.
void follow_category_order(std::vector<std::string>& categories, const arrow::RecordBatch& order,
                           const std::string& field);
// Orders categories by an encoding's sort value; problems leave them unchanged with a warning.
void apply_sort_spec(std::vector<std::string>& categories, const std::optional<spec::JsonValue>& sort,
                     const SortContext& ctx, std::vector<RenderWarning>& warnings);

// The instants of the dates a request without a type lists as its domain (two or more, each a
// date text: spec::time_of_text), which a channel of instants reads as its time scale's
// domain; none when any is no date.
std::optional<std::vector<double>> date_domain(const spec::scale::Ordinal& request);

// The ramp a colour of numbers draws through the colours its request gives in order: a request
// without a type whose range lists two colours or more (as the chart configuration's range is
// drawn); none for any other request.
std::optional<color::ContinuousScheme> given_colour_ramp(const spec::EncodingSpec& ch);

// The colour channel of an encoding: none when not encoded. A continuous scale takes the
// channel's scheme, else `style_cmap` (the colormap a mark style names), else the theme's.
RenderResult<std::optional<ResolvedColorScale>> resolve_color_scale(const spec::Encoding& enc,
                                                                    const arrow::RecordBatch& batch,
                                                                    const NamedOutputs& outputs,
                                                                    const layout::ThemeInputs& theme,
                                                                    bool force_categorical, bool flip,
                                                                    std::vector<RenderWarning>& warnings,
                                                                    const std::optional<std::string>& style_cmap = {},
                                                                    const arrow::RecordBatch* category_order = nullptr);

// The channels whose values a scale of its own turns into a look (colour, size, shape, dash,
// opacity; a stroke width is drawn as its value, and its legend shows them), in the order they
// are resolved.
inline constexpr spec::EncodingSlot spec::Encoding::*kValueChannels[] = {
    &spec::Encoding::color,   &spec::Encoding::size,        &spec::Encoding::shape, &spec::Encoding::stroke_dash,
    &spec::Encoding::opacity, &spec::Encoding::stroke_width};

// The scale of one of the value channels (`member`, of kValueChannels) of the chart's encoding
// over `batch`, set in `out` (a colour's or a size's times, whole numbers and extent with it);
// its warnings are added to out.warnings.
Status<RenderError> resolve_value_channel(ResolvedScales& out, spec::EncodingSlot spec::Encoding::*member,
                                          const spec::ChartSpec& chart, const arrow::RecordBatch& batch,
                                          const NamedOutputs& outputs, const layout::ThemeInputs& theme,
                                          const arrow::RecordBatch* category_order = nullptr);

// All scales of the chart description's encoding over `batch`; x runs from x_start to x_end,
// y from y_top to y_bottom (continuous y upwards, categories downwards). `category_order`, when
// given, holds rows in the order the chart reads them (those a facet cut its panels from, which
// `batch` holds panel by panel): the categories of a position axis, a colour or a shape taken
// from the data come in their order there (follow_category_order), as without the facet.
// Without `value_channels`, the position scales alone (the caller resolves the others over the
// rows that draw them).
RenderResult<ResolvedScales> resolve_scales(const spec::ChartSpec& chart, const arrow::RecordBatch& batch,
                                            const NamedOutputs& outputs, const layout::ThemeInputs& theme,
                                            double x_start, double x_end, double y_top, double y_bottom,
                                            const arrow::RecordBatch* category_order = nullptr,
                                            bool value_channels = true);

}  // namespace tvx::render
