// Value grammars of SVG attributes: numbers, lengths, lists, colours, transforms, path data.
#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include "raster/svg_document.hpp"

namespace tvx::raster::svg {

inline bool is_wsp(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
std::string_view trim(std::string_view s);

// One number at p (after optional white space); advances p. Fails on no number.
bool scan_number(const char*& p, const char* end, double& out);
// Skips white space and at most one comma.
void skip_separator(const char*& p, const char* end);

// A whole text that is one number.
std::optional<double> parse_number(std::string_view s);

enum class Unit : std::uint8_t { None, Px, Pt, Pc, Mm, Cm, In, Em, Ex, Percent };
struct Length {
  double value = 0;
  Unit unit = Unit::None;
};
std::optional<Length> parse_length(std::string_view s);
// Lengths and numbers separated by white space and/or commas.
std::vector<double> parse_number_list(std::string_view s);

// Whether a stroke can be dashed with `dash` (entries of no negative length) starting `offset`
// into it, as the stroker walks it: the pattern's length (twice its entries' for an odd count)
// a finite number above 0, and the offset, taken to within one length of it, passed by walking
// its entries from the first, one length's worth at most. Else the stroke is drawn solid (the
// walk over a pattern whose length overflows, from an offset before it, would never end).
bool dash_pattern_usable(const std::vector<double>& dash, double offset);

}  // namespace tvx::raster::svg
