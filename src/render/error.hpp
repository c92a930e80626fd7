// Render errors (one failure ends a render) and render warnings (non-fatal findings returned
// beside the output), with their display and debug texts.
#pragma once
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "layout/layout_result.hpp"

namespace tvx::render {

namespace error_kind {
struct InvalidViewport {
  double width = 0, height = 0;
};
struct EmptyInput {};
struct UnknownColumn {
  std::string column;
  // Where it was named and the closest column ("channel y of layers[1]; closest column:
  // 'sales'"), added to the text in parentheses; empty for the position, colour and size
  // channels as scale resolution refuses them.
  std::string where = {};
  const char* by = "an encoding";  // "chart_config" for a section's field
};
struct InvalidColor {
  std::string value;
};
struct EncodingTypeMismatch {
  const char* encoding;
  const char* expected;
  std::string got;
};
struct TransformFailed {
  std::string message;
};
struct ScaleResolutionFailed {
  std::string message;
};
struct LayoutFailed {
  std::string message;
};
struct PngRasterizationFailed {
  std::string message;
};
struct Context {
  std::string context;  // "mark_style.cmap", "color.scale.range[2]", ...
  std::string message;
};
struct UnsupportedDtype {
  std::string column;
  std::string dtype;
  const char* context = nullptr;  // none when null
};
struct NoUsableValues {
  std::string context;
  std::string field;
};
struct SceneConstructionFailed {
  std::string message;
};
struct HtmlBundleFailed {
  std::string message;
};
struct UnsupportedChannel {
  const char* context;
  const char* channel;
  const char* detail;
};
}  // namespace error_kind

// The one failure type of the render road; its display text is the Python ValueError's message.
struct RenderError {
  std::variant<error_kind::InvalidViewport, error_kind::EmptyInput, error_kind::UnknownColumn,
               error_kind::InvalidColor, error_kind::EncodingTypeMismatch, error_kind::TransformFailed,
               error_kind::ScaleResolutionFailed, error_kind::LayoutFailed,
               error_kind::PngRasterizationFailed, error_kind::Context, error_kind::UnsupportedDtype,
               error_kind::NoUsableValues, error_kind::SceneConstructionFailed,
               error_kind::HtmlBundleFailed, error_kind::UnsupportedChannel>
      kind;
  // The keys of the render's inputs that nothing read, when it failed: a misspelt key may be why
  // (an output named under a key no transform reads); said after the fault.
  std::vector<std::string> unread = {};

  std::string text() const;
  std::string fault_text() const;  // the fault alone
};

inline RenderError unknown_column(std::string column) {
  return RenderError{error_kind::UnknownColumn{std::move(column)}};
}
inline RenderError transform_failed(std::string message) {
  return RenderError{error_kind::TransformFailed{std::move(message)}};
}
inline RenderError scale_resolution_failed(std::string message) {
  return RenderError{error_kind::ScaleResolutionFailed{std::move(message)}};
}
inline RenderError context_error(std::string context, std::string message) {
  return RenderError{error_kind::Context{std::move(context), std::move(message)}};
}

namespace warning_kind {
struct Layout {
  layout::LayoutWarning warning;
};
// Rows of a layer (its index and mark) without a place on the plot: the channel and field that
// has none, and why (empty where the mark's own reach leaves them out).
struct OutOfDomainRows {
  std::string mark;
  std::uint64_t count = 0;
  std::uint64_t layer = 0;
  std::string channel = {};
  std::string field = {};
  std::string reason = {};
};
struct ColorPaletteOverflowed {
  std::uint32_t categories = 0;
};
struct ShapePaletteOverflowed {
  std::uint32_t categories = 0;
};
// More categories on a dash channel than its patterns: the patterns repeat.
struct DashPaletteOverflowed {
  std::uint32_t categories = 0;
};
struct EmptyPanel {
  std::uint64_t panel_index = 0;
};
struct ColorRangeParseFailure {
  std::string entry;
};
struct SortSpecIgnored {
  std::string reason;
};
// Image sources that are not data:image/png or data:image/jpeg URLs, left out of the output.
struct ImageSourceRejected {
  std::string context;
  std::uint64_t count = 0;
};
// A raster image whose pixel count exceeds the limit; it is not drawn.
struct RasterTooLarge {
  std::uint64_t width = 0, height = 0, max_pixels = 0;
};
// A transform's caveat about its output (a fit whose iterations did not converge).
struct Transform {
  std::string message;
};
// Inset markup that does not parse as XML; the inset is drawn without content.
struct InsetMarkupRejected {
  std::string reason;
};
// Rows whose value a log scale cannot place (0, the other sign, NaN or infinite), left out of
// the scale's domain and of the marks.
struct LogScaleRowsLeftOut {
  std::string channel;
  std::string field;
  std::uint64_t count = 0;
  std::string reason;
};
// A layer drawing a named output without the position channels its mark needs: the chart's
// are taken only where the output holds their fields, so the layer draws nothing.
struct LayerPositionMissing {
  std::uint64_t layer = 0;
  std::string channels;
  std::string advice;
};
// Rows of a point layer without a value (null, NaN or infinite) on a channel whose scale has
// nothing that stands for a missing one (size): any size would read as a value, so they are
// left out of the marks.
struct MissingValueRowsLeftOut {
  std::string channel;
  std::string field;
  std::uint64_t count = 0;
  std::string reason;
};
// A chart (or a layer drawing a named output) whose rows the transforms all took away: its
// marks are none, its axes and guides drawn as for an unset domain.
struct EmptyResult {
  std::string context;
  std::string reason;
};
// Labels left out: of a label mark, none of whose places around their points lies within the
// plot; of a text mark, without room in their band, segment or sector; or strip titles of
// facet panels without room for a readable start of them. `mark` names the mark (empty for
// strip titles) and `of` what was left out, so that two of them read apart.
struct LabelsLeftOut {
  std::uint64_t count = 0;
  std::string mark = {};
  std::string of = {};
};
// A temporal channel over whole numbers that all lie within 0 to 9999 (years, most likely): a
// time axis reads numbers as milliseconds since 1970, so they are all moments of its first
// seconds. Said once a channel and field, with the fix.
struct NumbersReadAsTimes {
  std::string channel;
  std::string field;
  std::string advice;
};
// Keys of the chart, its layers, the chart configuration or the render config that nothing
// reads (a misspelt or misplaced key, kept by stored files): the chart is drawn without them.
// Each entry names the key, where it stood and the closest accepted key; `count` counts them
// all, listed or not.
// Marks of one layer drawn over each other where their rows would read apart (the bars of one
// band each from 0, stacked bars of different ends): `count` marks stand over another; the
// advice names how to draw them apart.
struct MarksDrawnOver {
  std::string mark;
  std::uint64_t count = 0;
  std::string advice;
};
struct UnreadKeys {
  std::vector<std::string> entries;
  std::uint64_t count = 0;
};
// A polar chart whose ring (where its sectors grow with their values, from the hole out) and
// the names of its sectors do not both fit its plot: the names are left out first (how many,
// over its panels), then the hole is drawn narrower than the inner radius given (the narrowest
// drawn), so that every sector grows outward with its value.
struct PolarRingFitted {
  std::uint64_t names_left_out = 0;
  double inner_radius = 0, drawn_inner_radius = 0;
};
}  // namespace warning_kind

// A non-fatal finding; its debug text is what Python's warnings.warn receives.
struct RenderWarning {
  std::variant<warning_kind::Layout, warning_kind::OutOfDomainRows, warning_kind::ColorPaletteOverflowed,
               warning_kind::ShapePaletteOverflowed, warning_kind::EmptyPanel,
               warning_kind::ColorRangeParseFailure, warning_kind::SortSpecIgnored,
               warning_kind::ImageSourceRejected, warning_kind::RasterTooLarge, warning_kind::Transform,
               warning_kind::InsetMarkupRejected, warning_kind::LogScaleRowsLeftOut,
               warning_kind::LabelsLeftOut, warning_kind::LayerPositionMissing,
               warning_kind::MissingValueRowsLeftOut, warning_kind::EmptyResult, warning_kind::UnreadKeys,
               warning_kind::DashPaletteOverflowed, warning_kind::PolarRingFitted,
               warning_kind::NumbersReadAsTimes, warning_kind::MarksDrawnOver>
      kind;

  // "EmptyPanel { panel_index: 2 }", "Layout(PanelCollapsed { panel_index: 0 })", ...
  std::string debug_text() const;
};

}  // namespace tvx::render
