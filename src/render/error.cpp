/*
 * Turns the outcome of a render into text: a failure into the sentence shown to the user, a
 * warning into a debug string of the form Name { field: value }. Both types hold a variant, and
 * std::visit picks one branch of a compile-time type chain for the alternative held. For an error,
 * the fault sentence is built first and any unread keys are added after it. Warning texts grow
 * piece by piece in one string through the append helpers, and a shared tail closes the brace.
 * Nothing is cached or changed, so the texts can be asked for in any order and repeatedly.
 */
#include "render/error.hpp"

#include "json/number_text.hpp"
#include "layout/layout_engine.hpp"

namespace tvx::render {

// Builds on fault_text(), so a caller that wants the fault without the hint about keys must call
// that one instead. With an empty unread list the two give the same text.
std::string RenderError::text() const {
  std::string s = fault_text();
  // The first key brings the lead-in and later ones only a comma: unread keys a and b end the text
  // with "which may be why: a, b".
  for (std::size_t i = 0; i < unread.size(); ++i)
    s += (i ? ", " : "; besides, keys were given that are not read, which may be why: ") + unread[i];
  return s;
}

// The lambda names std::string as its return type because some branches return a literal and
// others a string, while std::visit needs one type for every alternative.
std::string RenderError::fault_text() const {
  using namespace error_kind;
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, InvalidViewport>) {
          return layout::invalid_viewport_text(e.width, e.height);
        } else if constexpr (std::is_same_v<T, EmptyInput>) {
          return "input batch is empty (num_rows == 0)";
        } else if constexpr (std::is_same_v<T, UnknownColumn>) {
          std::string s = "unknown column '" + e.column + "' referenced by " + e.by;
          // A where of "channel y of layers[1]" gives "unknown column 'sale' referenced by an
          // encoding (channel y of layers[1])"; an empty one leaves out the parentheses too.
          if (!e.where.empty()) s += " (" + e.where + ")";
          return s;
        } else if constexpr (std::is_same_v<T, InvalidColor>) {
          return "invalid color string: '" + e.value + "' (expected #rrggbb or #rrggbbaa)";
        } else if constexpr (std::is_same_v<T, EncodingTypeMismatch>) {
          // The first literal is wrapped in std::string because encoding is a plain pointer, and
          // two pointers cannot be joined with +. Neither encoding nor expected may be null here.
          return std::string("encoding '") + e.encoding + "' expected " + e.expected + ", got " + e.got;
        } else if constexpr (std::is_same_v<T, TransformFailed>) {
          return "transform failed: " + e.message;
        } else if constexpr (std::is_same_v<T, ScaleResolutionFailed>) {
          return "scale resolution failed: " + e.message;
        } else if constexpr (std::is_same_v<T, LayoutFailed>) {
          return "layout failed: " + e.message;
        } else if constexpr (std::is_same_v<T, PngRasterizationFailed>) {
          return "PNG rasterization failed: " + e.message;
        } else if constexpr (std::is_same_v<T, Context>) {
          return e.context + ": " + e.message;
        } else if constexpr (std::is_same_v<T, UnsupportedDtype>) {
          // The null test must come before the conversion, since a std::string cannot be built
          // from a null pointer. Without a context the text starts directly at "column".
          std::string s = e.context ? std::string(e.context) + ": " : std::string();
          return s + "column '" + e.column + "' has unsupported dtype: " + e.dtype;
        } else if constexpr (std::is_same_v<T, NoUsableValues>) {
          return e.context + ": no usable values found for field '" + e.field + "'";
        } else if constexpr (std::is_same_v<T, SceneConstructionFailed>) {
          return "scene construction failed: " + e.message;
        } else if constexpr (std::is_same_v<T, HtmlBundleFailed>) {
          return "HTML bundle assembly failed: " + e.message;
        } else {
          // UnsupportedChannel is what remains here. A new alternative needs its own branch above:
          // without one it lands here, and either fails to compile or, if it has the same three
          // members, takes this wording.
          return std::string(e.context) + ": channel '" + e.channel + "' is not supported; " + e.detail;
        }
      },
      kind);
}

// Each branch writes the opening name and its fields but leaves the brace open for the common
// tail.
std::string RenderWarning::debug_text() const {
  using namespace warning_kind;
  return std::visit(
      [](const auto& w) -> std::string {
        using T = std::decay_t<decltype(w)>;
        std::string s;
        if constexpr (std::is_same_v<T, Layout>) {
          // Returns at once because this form closes with a parenthesis; falling through would add
          // a stray brace.
          return "Layout(" + layout::debug_text(w.warning) + ")";
        } else if constexpr (std::is_same_v<T, OutOfDomainRows>) {
          // The fields are written in the text's own order, layer first and count after field,
          // which differs from the order of the struct's members.
          s = "OutOfDomainRows { layer: ";
          append_u64(s, w.layer);
          s += ", mark: ";
          append_debug_str(s, w.mark);
          s += ", channel: ";
          append_debug_str(s, w.channel);
          s += ", field: ";
          append_debug_str(s, w.field);
          s += ", count: ";
          append_u64(s, w.count);
          s += ", reason: ";
          append_debug_str(s, w.reason);
        } else if constexpr (std::is_same_v<T, ColorPaletteOverflowed>) {
          s = "ColorPaletteOverflowed { categories: ";
          append_u64(s, w.categories);
        } else if constexpr (std::is_same_v<T, ShapePaletteOverflowed>) {
          s = "ShapePaletteOverflowed { categories: ";
          append_u64(s, w.categories);
        } else if constexpr (std::is_same_v<T, DashPaletteOverflowed>) {
          s = "DashPaletteOverflowed { categories: ";
          append_u64(s, w.categories);
        } else if constexpr (std::is_same_v<T, EmptyPanel>) {
          s = "EmptyPanel { panel_index: ";
          append_u64(s, w.panel_index);
        } else if constexpr (std::is_same_v<T, ColorRangeParseFailure>) {
          s = "ColorRangeParseFailure { entry: ";
          append_debug_str(s, w.entry);
        } else if constexpr (std::is_same_v<T, SortSpecIgnored>) {
          s = "SortSpecIgnored { reason: ";
          append_debug_str(s, w.reason);
        } else if constexpr (std::is_same_v<T, ImageSourceRejected>) {
          s = "ImageSourceRejected { context: ";
          append_debug_str(s, w.context);
          s += ", count: ";
          append_u64(s, w.count);
        } else if constexpr (std::is_same_v<T, RasterTooLarge>) {
          s = "RasterTooLarge { width: ";
          append_u64(s, w.width);
          s += ", height: ";
          append_u64(s, w.height);
          s += ", max_pixels: ";
          append_u64(s, w.max_pixels);
        } else if constexpr (std::is_same_v<T, Transform>) {
          s = "Transform { message: ";
          append_debug_str(s, w.message);
        } else if constexpr (std::is_same_v<T, InsetMarkupRejected>) {
          s = "InsetMarkupRejected { reason: ";
          append_debug_str(s, w.reason);
        } else if constexpr (std::is_same_v<T, LogScaleRowsLeftOut> || std::is_same_v<T, MissingValueRowsLeftOut>) {
          // (rows a channel's scale cannot place, for one reason or another: the same fields)
          s = std::is_same_v<T, LogScaleRowsLeftOut> ? "LogScaleRowsLeftOut { channel: "
                                                      : "MissingValueRowsLeftOut { channel: ";
          // Serves both types, so these four members must keep the same names in each; a field
          // added to only one of them needs a separate branch.
          append_debug_str(s, w.channel);
          s += ", field: ";
          append_debug_str(s, w.field);
          s += ", count: ";
          append_u64(s, w.count);
          s += ", reason: ";
          append_debug_str(s, w.reason);
        } else if constexpr (std::is_same_v<T, PolarRingFitted>) {
          s = "PolarRingFitted { names_left_out: ";
          append_u64(s, w.names_left_out);
          s += ", inner_radius: ";
          append_debug_f64(s, w.inner_radius);
          s += ", drawn_inner_radius: ";
          append_debug_f64(s, w.drawn_inner_radius);
        } else if constexpr (std::is_same_v<T, NumbersReadAsTimes>) {
          s = "NumbersReadAsTimes { channel: ";
          append_debug_str(s, w.channel);
          s += ", field: ";
          append_debug_str(s, w.field);
          s += ", advice: ";
          append_debug_str(s, w.advice);
        } else if constexpr (std::is_same_v<T, LabelsLeftOut>) {
          s = "LabelsLeftOut { ";
          // An empty mark is dropped along with its separator, so the text then opens with
          // "LabelsLeftOut { count: ".
          if (!w.mark.empty()) {
            s += "mark: ";
            append_debug_str(s, w.mark);
            s += ", ";
          }
          s += "count: ";
          append_u64(s, w.count);
          s += ", of: ";
          append_debug_str(s, w.of);
        } else if constexpr (std::is_same_v<T, LayerPositionMissing>) {
          s = "LayerPositionMissing { layer: ";
          append_u64(s, w.layer);
          s += ", channels: ";
          append_debug_str(s, w.channels);
          s += ", advice: ";
          append_debug_str(s, w.advice);
        } else if constexpr (std::is_same_v<T, MarksDrawnOver>) {
          s = "MarksDrawnOver { mark: ";
          append_debug_str(s, w.mark);
          s += ", count: ";
          append_u64(s, w.count);
          s += ", advice: ";
          append_debug_str(s, w.advice);
        } else if constexpr (std::is_same_v<T, UnreadKeys>) {
          s = "UnreadKeys { count: ";
          append_u64(s, w.count);
          s += ", keys: ";
          std::string list;
          // The separator depends on whether the list already has text, so none stands before the
          // first entry.
          for (const auto& e : w.entries) list += (list.empty() ? "" : "; ") + e;
          // Entries may be a shortened list while count is the full number: 5 entries with a count
          // of 7 end in "; and 2 more". The comparison also keeps the unsigned subtraction from
          // wrapping around.
          if (w.count > w.entries.size()) {
            list += "; and ";
            append_u64(list, w.count - w.entries.size());
            list += " more";
          }
          // The joined list goes through the helper as a single string, so the keys make up one
          // field value.
          append_debug_str(s, list);
          s += ", advice: ";
          append_debug_str(s, "these keys are not read and the chart is drawn without them: check their spelling "
                              "and where they stand");
        } else {
          // EmptyResult is the one alternative not tested above. Another type with context and
          // reason members would compile here and be reported under this name.
          s = "EmptyResult { context: ";
          append_debug_str(s, w.context);
          s += ", reason: ";
          append_debug_str(s, w.reason);
        }
        // Closes what the branches opened: panel index 2 gives "EmptyPanel { panel_index: 2 }".
        s += " }";
        return s;
      },
      kind);
}

}  // namespace tvx::render
