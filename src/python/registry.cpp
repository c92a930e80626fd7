#include "python/registry.hpp"

#include "python/spec_classes.hpp"

#include <iterator>

namespace tvx::py {

// Registration order is part of the interface (it is the order of `__all__`). Classes and
// functions are added here, at their place in that order, as they are built:
//   process_batch; ChartSpec, EncodingSpec; the 15 scale classes (LinearScale, LogScale,
//   SymlogScale, TimeScale, OrdinalScale, ThresholdScale, QuantileScale, PowScale, SqrtScale,
//   BandScale, PointScale, SequentialScale, DivergingScale, QuantizeScale, BinOrdinalScale);
//   the 42 transform classes and AggregateOp; compute_layout, render_svg, render_png,
//   render_interactive, rasterize_svg, compose_svg_horizontal, compose_svg_vertical,
//   compose_svg_grid; ContinuousScheme; Gradient; the 23 statistics functions.
static const RegistryRow kRows[] = {
    {"process_batch", nullptr, &process_batch_def},
    {"ChartSpec", &ChartSpec_type_object, nullptr},
    {"EncodingSpec", &EncodingSpec_type_object, nullptr},
    {"compute_layout", nullptr, &compute_layout_def},
};

const RegistryRow* registry_rows(size_t& count) {
  count = std::size(kRows);
  return kRows;
}

}  // namespace tvx::py
