// The figure composition functions over chart SVG texts: the first bytes choose the function
// and its numbers, the rest is split at NUL bytes into up to six documents.
#include <optional>

#include "fuzz.hpp"
#include "output/compose.hpp"

int fuzz_one(const uint8_t* data, size_t size) {
  using namespace tvx::output;
  tvx::fuzz::Bytes b(data, size);
  const unsigned kind = b.u8() % 3;
  // Signed 16 bits in eighths, from -4096 to 4095.875, so negative and fractional gaps occur.
  const double spacing = static_cast<double>(static_cast<int16_t>(b.u16())) / 8.0;
  static const char* const kAligns[] = {"start", "center", "end", "middle", ""};
  const char* align = kAligns[b.below(5)];
  FigureText text;
  if (b.one_in(2)) text.title = b.text(16);
  if (b.one_in(3)) text.subtitle = b.text(16);
  if (b.one_in(3)) text.caption = b.text(16);
  const size_t rows = b.below(4), cols = b.below(4);
  std::vector<double> row_ratios, col_ratios;
  // A byte maps to -1.0 up to 14.9375: 0 gives a negative ratio and 16 gives zero. The number of
  // ratios is drawn apart from rows and cols, so they may disagree.
  for (size_t i = 0, n = b.below(4); i < n; ++i) row_ratios.push_back(static_cast<double>(b.u8()) / 16.0 - 1.0);
  for (size_t i = 0, n = b.below(4); i < n; ++i) col_ratios.push_back(static_cast<double>(b.u8()) / 16.0 - 1.0);

  std::vector<std::string> svgs;
  const std::vector<uint8_t> rest = b.take(size);
  std::string cur;
  for (uint8_t c : rest) {
    // After five texts a NUL no longer splits and stays inside the sixth. The push after the loop
    // adds the remainder even when empty, so there is at least one document.
    if (c == 0 && svgs.size() < 5) {
      svgs.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(static_cast<char>(c));
    }
  }
  svgs.push_back(std::move(cur));

  switch (kind) {
    case 0: (void)compose_svg_vertical(svgs, spacing, align, text); break;
    case 1: (void)compose_svg_horizontal(svgs, spacing, align, text); break;
    default: {
      std::vector<std::optional<std::string>> cells;
      for (auto& s : svgs) {
        // An empty text becomes an absent cell here, while the other two functions get it as an
        // empty string.
        if (s.empty()) cells.emplace_back(std::nullopt);
        else cells.emplace_back(std::move(s));
      }
      (void)compose_svg_grid(cells, rows, cols, row_ratios, col_ratios, spacing, text);
    }
  }
  return 0;
}
