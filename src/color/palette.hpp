// The ten built-in categorical palettes and the palette choice for categories.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "color/color.hpp"

namespace tvx::color {

inline constexpr std::size_t k_palette_count = 10;

// The colour of a mark whose colour value is missing (null, or a number with no place on the
// scheme): a neutral grey that no palette and no continuous scheme gives a value.
inline constexpr Color k_null_color{136, 136, 136, 255};

// The palette names in table order: tableau10, okabe_ito, set1, set2, paired, pastel,
// dark2, paper_ink, slate_citrus, arctic_signal.
const std::array<std::string_view, k_palette_count>& categorical_palette_names();
// Membership among the ten palette names, in any letter case.
bool is_categorical_palette_name(std::string_view name);
// The colours of a palette by name (in any letter case); none for another name. Built once, shared.
std::optional<std::span<const Color>> categorical_palette(std::string_view name);

// "unknown scheme 'virdis'; a continuous colour takes one of [viridis, ...]; the closest is
// 'viridis'": the twenty continuous scheme names, or (`continuous` false) the ten palettes, with
// the closest when one is close (json::closest_word, in any case); else a close name of the other
// kind, said to be of that kind ("'tableau10', the closest name, is a palette of categories ...").
std::string unknown_scheme_message(std::string_view name, bool continuous);
// The same for a colour whose kind is not known yet: the list of the kind that has a name close
// to `name` (the continuous one when both or neither do).
std::string unknown_scheme_message(std::string_view name);

struct PaletteChoice {
  std::string_view name;  // the palette's, or the continuous scheme's
  std::vector<Color> colors;
  // more categories than colours: the caller reports ColorPaletteOverflowed
  bool overflowed;
};

// The palette for a list of categories: the encoding's scheme if set, else the theme's
// categorical scheme (names in any letter case); a continuous scheme gives one colour for each
// category, evenly spaced along the stretch of it a colour scale draws from on `page`
// (scheme_stretch: colours that stand apart from the page, as a continuous colour's do); any
// other name "paper_ink".
PaletteChoice choose_categorical_palette(std::optional<std::string_view> encoding_scheme,
                                         std::string_view theme_scheme, std::size_t category_count,
                                         const Color& page);

}  // namespace tvx::color
