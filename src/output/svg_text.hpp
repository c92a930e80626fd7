// Number and escaping forms of every SVG text we write. The rules live once, in
// base/svg_text.hpp (scene building writes colour-bar markup with them too); the output writers
// use them under these names.
#pragma once
#include "base/svg_text.hpp"

namespace tvx::output {

using tvx::append_svg_number;
using tvx::escape_xml_attr;
using tvx::escape_xml_text;
using tvx::fmt_svg_number;

}  // namespace tvx::output
