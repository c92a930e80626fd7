// The markup of an inset picture, made safe to embed in our own document: parsed as XML and
// written again from an allow-list of SVG elements, without scripts, foreign objects, event
// attributes, style sheets or references outside the picture, every id prefixed so that it
// cannot meet an id of the host document (references rewritten to match).
#pragma once
#include <string>
#include <string_view>

#include "base/limits.hpp"
#include "base/result.hpp"

namespace tvx::render {

struct InsetMarkup {
  std::string content;   // the children of the picture's <svg> element (or the whole fragment)
  std::string view_box;  // the first viewBox attribute in document order, else "0 0 640 480"
};

// Elements nested deeper than this inside the picture are left out.
inline constexpr int kMaxInsetNesting = limits::kInsetNesting;

// The error is the XML parser's message with the offset it stopped at.
Result<InsetMarkup, std::string> sanitize_inset_markup(std::string_view svg, std::string_view id_prefix);

// The children of the root of a chart document, through the same rules, for a figure that
// composes charts: every id and every reference to one gets `id_prefix` in front (a cell's
// own prefix, so that the ids of different cells never meet, however deeply figures are
// composed of figures), and what the document writer itself puts in (links with a safe
// scheme, the embedded-font style block, the form of each empty element) is written back as
// it stands, so that a chart the engine wrote comes out unchanged but for its prefixed ids.
// The text must be one well-formed XML document whose root element is <svg>; the error says
// why it is not.
Result<std::string, std::string> sanitize_chart_markup(std::string_view svg, std::string_view id_prefix);

}  // namespace tvx::render
