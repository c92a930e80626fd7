// Guides as scene nodes: placed axes (domain line, ticks, labels, title), grid lines across
// the plot, and placed legends (title, colour bar, entries with their symbols).
#pragma once
#include <optional>
#include <span>
#include <vector>

#include "layout/layout_engine.hpp"
#include "layout/layout_result.hpp"
#include "layout/theme.hpp"
#include "render/scale_resolve/resolved.hpp"
#include "render/scene.hpp"

namespace tvx::render {

// The domain line, then per tick its mark and label node(s), then the title.
// Rotated labels are placed with the text metrics (layout::rotated_label_place).
std::vector<SceneNode> render_axis(const layout::AxisLayout& axis, const layout::ThemeInputs& theme,
                                   const layout::TextMetrics& metrics);

enum class GridDirection { Vertical, Horizontal };
// One line per tick across the plot, skipping ticks within 0.5 px of `skip`.
void grid_lines(std::vector<SceneNode>& out, std::span<const layout::AxisTick> ticks, GridDirection direction,
                double skip, const Rect& plot, const LineStyle& style);
inline std::span<const layout::AxisTick> ticks_of(const layout::TickList& t) { return {t.begin(), t.size()}; }

// The gradient id of the colour bar: "tarvex-colorbar-{n}", n counting the colour bars of one
// document from 0.
std::string colorbar_gradient_id(std::size_t n);

// The outline a legend's symbols take when the chart's marks are drawn without a fill: its colour
// (none: each entry's own) and its width (0: the default width of one).
struct HollowSymbols {
  std::optional<Color> stroke;
  double stroke_width = 0;
};

// `colorbar_index` numbers the colour bars of the document (ids unique within it). `entries`, when
// given, are the inputs the legend's entries were laid out from, in order: entry i takes its
// colour by the label of entries[i] (the label drawn may be shortened), else by its own. With
// `hollow`, the symbols are outlines, as the marks are. A symbol without a colour of its own or
// of `colour` is drawn in `symbol_colour` (the theme's mark colour when unset).
std::vector<SceneNode> build_legend_nodes(const layout::LegendLayout& legend, const ResolvedColorScale* colour,
                                          const layout::ThemeInputs& theme, std::size_t& colorbar_index,
                                          std::span<const layout::LegendEntryInput> entries = {},
                                          const std::optional<HollowSymbols>& hollow = std::nullopt,
                                          std::optional<Color> symbol_colour = std::nullopt);

}  // namespace tvx::render
