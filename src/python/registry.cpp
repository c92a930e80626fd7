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
    {"Bin", &transform_type_object<spec::BinSpec>, nullptr},
    {"Bin2D", &transform_type_object<spec::Bin2DSpec>, nullptr},
    {"Kde", &transform_type_object<spec::KdeSpec>, nullptr},
    {"Smooth", &transform_type_object<spec::SmoothSpec>, nullptr},
    {"Aggregate", &transform_type_object<spec::AggregateSpec>, nullptr},
    {"Summary", &transform_type_object<spec::SummarySpec>, nullptr},
    {"Outliers", &transform_type_object<spec::OutliersSpec>, nullptr},
    {"ErrorExtent", &transform_type_object<spec::ErrorExtentSpec>, nullptr},
    {"BoxStats", &transform_type_object<spec::BoxStatsSpec>, nullptr},
    {"Violin", &transform_type_object<spec::ViolinSpec>, nullptr},
    {"Kde2D", &transform_type_object<spec::Kde2DSpec>, nullptr},
    {"Contour", &transform_type_object<spec::ContourSpec>, nullptr},
    {"QQ", &transform_type_object<spec::QQSpec>, nullptr},
    {"Linkage", &transform_type_object<spec::LinkageSpec>, nullptr},
    {"Raster", &transform_type_object<spec::RasterSpec>, nullptr},
    {"Hex", &transform_type_object<spec::HexSpec>, nullptr},
    {"Swarm", &transform_type_object<spec::SwarmSpec>, nullptr},
    {"Unpivot", &transform_type_object<spec::UnpivotSpec>, nullptr},
    {"Reorder", &transform_type_object<spec::ReorderSpec>, nullptr},
    {"ReferenceLine", &transform_type_object<spec::ReferenceLineSpec>, nullptr},
    {"LetterValue", &transform_type_object<spec::LetterValueSpec>, nullptr},
    {"Logistic", &transform_type_object<spec::LogisticSpec>, nullptr},
    {"Glm", &transform_type_object<spec::GlmSpec>, nullptr},
    {"Robust", &transform_type_object<spec::RobustSpec>, nullptr},
    {"PyIdentity", &transform_type_object<spec::IdentitySpec>, nullptr},
    {"DataFilter", &transform_type_object<spec::FilterSpec>, nullptr},
    {"DataCalculate", &transform_type_object<spec::CalculateSpec>, nullptr},
    {"DataFold", &transform_type_object<spec::FoldSpec>, nullptr},
    {"DataPivot", &transform_type_object<spec::PivotSpec>, nullptr},
    {"JoinAggregate", &transform_type_object<spec::JoinAggregateSpec>, nullptr},
    {"DataWindow", &transform_type_object<spec::DataWindowSpec>, nullptr},
    {"DensityData", &transform_type_object<spec::DensityDataSpec>, nullptr},
    {"RegressionData", &transform_type_object<spec::RegressionDataSpec>, nullptr},
    {"LoessData", &transform_type_object<spec::LoessDataSpec>, nullptr},
    {"Impute", &transform_type_object<spec::ImputeSpec>, nullptr},
    {"Flatten", &transform_type_object<spec::FlattenSpec>, nullptr},
    {"Sample", &transform_type_object<spec::SampleSpec>, nullptr},
    {"TopK", &transform_type_object<spec::TopKSpec>, nullptr},
    {"DataStack", &transform_type_object<spec::DataStackSpec>, nullptr},
    {"TimeUnit", &transform_type_object<spec::TimeUnitSpec>, nullptr},
    {"DataBin", &transform_type_object<spec::DataBinSpec>, nullptr},
    {"DataAggregate", &transform_type_object<spec::DataAggregateSpec>, nullptr},
    {"AggregateOp", &AggregateOp_type_object, nullptr},
    {"compute_layout", nullptr, &compute_layout_def},
    {"render_svg", nullptr, &render_svg_def},
    {"rasterize_svg", nullptr, &rasterize_svg_def},
    {"compose_svg_horizontal", nullptr, &compose_svg_horizontal_def},
    {"compose_svg_vertical", nullptr, &compose_svg_vertical_def},
    {"compose_svg_grid", nullptr, &compose_svg_grid_def},
    {"ContinuousScheme", &ContinuousScheme_type_object, nullptr},
    {"Gradient", nullptr, &Gradient_def},
};

const RegistryRow* registry_rows(size_t& count) {
  count = std::size(kRows);
  return kRows;
}

}  // namespace tvx::py
