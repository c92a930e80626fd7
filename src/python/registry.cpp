#include "python/registry.hpp"

#include "python/spec_classes.hpp"
#include "python/transform_class.hpp"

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
    {"LinearScale", &LinearScale_type_object, nullptr},
    {"LogScale", &LogScale_type_object, nullptr},
    {"SymlogScale", &SymlogScale_type_object, nullptr},
    {"TimeScale", &TimeScale_type_object, nullptr},
    {"OrdinalScale", &OrdinalScale_type_object, nullptr},
    {"ThresholdScale", &ThresholdScale_type_object, nullptr},
    {"QuantileScale", &QuantileScale_type_object, nullptr},
    {"PowScale", &PowScale_type_object, nullptr},
    {"SqrtScale", &SqrtScale_type_object, nullptr},
    {"BandScale", &BandScale_type_object, nullptr},
    {"PointScale", &PointScale_type_object, nullptr},
    {"SequentialScale", &SequentialScale_type_object, nullptr},
    {"DivergingScale", &DivergingScale_type_object, nullptr},
    {"QuantizeScale", &QuantizeScale_type_object, nullptr},
    {"BinOrdinalScale", &BinOrdinalScale_type_object, nullptr},
    {"Bin2D", &transform_type_object<spec::Bin2DSpec>, nullptr},
    {"Kde", &transform_type_object<spec::KdeSpec>, nullptr},
    {"Summary", &transform_type_object<spec::SummarySpec>, nullptr},
    {"Outliers", &transform_type_object<spec::OutliersSpec>, nullptr},
    {"ErrorExtent", &transform_type_object<spec::ErrorExtentSpec>, nullptr},
    {"BoxStats", &transform_type_object<spec::BoxStatsSpec>, nullptr},
    {"Violin", &transform_type_object<spec::ViolinSpec>, nullptr},
    {"Kde2D", &transform_type_object<spec::Kde2DSpec>, nullptr},
    {"Contour", &transform_type_object<spec::ContourSpec>, nullptr},
    {"QQ", &transform_type_object<spec::QQSpec>, nullptr},
    {"Raster", &transform_type_object<spec::RasterSpec>, nullptr},
    {"Hex", &transform_type_object<spec::HexSpec>, nullptr},
    {"Swarm", &transform_type_object<spec::SwarmSpec>, nullptr},
    {"LetterValue", &transform_type_object<spec::LetterValueSpec>, nullptr},
    {"PyIdentity", &transform_type_object<spec::IdentitySpec>, nullptr},
    {"DataFilter", &transform_type_object<spec::FilterSpec>, nullptr},
    {"DataCalculate", &transform_type_object<spec::CalculateSpec>, nullptr},
    {"DensityData", &transform_type_object<spec::DensityDataSpec>, nullptr},
    {"compute_layout", nullptr, &compute_layout_def},
    {"ContinuousScheme", &ContinuousScheme_type_object, nullptr},
    {"Gradient", nullptr, &Gradient_def},
};

const RegistryRow* registry_rows(size_t& count) {
  count = std::size(kRows);
  return kRows;
}

}  // namespace tvx::py
