// Colour tables of the published continuous schemes and categorical palettes.
#pragma once
#include <cstdint>

namespace tvx::color {

struct Rgb8 {
  std::uint8_t r, g, b;
};

namespace tables {
extern const Rgb8 k_viridis[256];
extern const Rgb8 k_plasma[256];
extern const Rgb8 k_magma[256];
extern const Rgb8 k_inferno[256];
extern const Rgb8 k_cividis[256];
extern const Rgb8 k_blues[9];
extern const Rgb8 k_reds[9];
extern const Rgb8 k_greens[9];
extern const Rgb8 k_oranges[9];
extern const Rgb8 k_purples[9];
extern const Rgb8 k_rdbu[11];
extern const Rgb8 k_set1[9];
extern const Rgb8 k_set2[8];
extern const Rgb8 k_paired[12];
extern const Rgb8 k_pastel1[9];
extern const Rgb8 k_dark2[8];
}  // namespace tables

}  // namespace tvx::color
