/*
 * Copies the facet, title and fixed-ratio settings of a chart description into the plain record
 * the layout engine takes, leaving unset whatever the chart does not ask for.
 */
#include "render/layout_facts.hpp"

#include <variant>

namespace tvx::render {

layout::ChartLayoutFacts layout_chart_facts(const spec::ChartSpec& c) {
  layout::ChartLayoutFacts f;
  if (c.facet) {
    layout::FacetFacts ff;
    ff.field = c.facet->field;
    ff.row = c.facet->row;
    ff.spacing = c.facet->spacing;
    // Wrap carries only a column count, Grid both counts; for another mode ff.mode keeps its
    // default.
    if (const auto* w = std::get_if<spec::facet_mode::Wrap>(&c.facet->mode))
      ff.mode = layout::FacetWrap{w->ncols};
    else if (const auto* g = std::get_if<spec::facet_mode::Grid>(&c.facet->mode))
      ff.mode = layout::FacetGrid{g->nrows, g->ncols};
    f.facet = std::move(ff);
  }
  if (c.title) {
    layout::TitleFacts t;
    t.text = c.title->text;
    t.subtitle = c.title->subtitle;
    t.anchor = c.title->anchor;
    t.offset = c.title->offset;
    t.font_size = c.title->font_size;
    t.subtitle_font_size = c.title->subtitle_font_size;
    f.title = std::move(t);
  }
  if (c.coord) {
    // Only a Fixed coordinate system sets the ratio; with another kind f.fixed_ratio keeps its
    // default.
    if (const auto* fixed = std::get_if<spec::coord::Fixed>(&*c.coord)) f.fixed_ratio = fixed->ratio;
  }
  return f;
}

}  // namespace tvx::render
