// The CSS named colours, sorted by name for binary search.
#pragma once
#include <cstdint>

namespace tvx::color {

struct NamedColor {
  const char* name;
  std::uint8_t r, g, b;
};

extern const NamedColor k_css_colors[148];

}  // namespace tvx::color
