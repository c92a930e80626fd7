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
    {"PyIdentity", &transform_type_object<spec::IdentitySpec>, nullptr},
    {"DataFilter", &transform_type_object<spec::FilterSpec>, nullptr},
    {"DataCalculate", &transform_type_object<spec::CalculateSpec>, nullptr},
    {"compute_layout", nullptr, &compute_layout_def},
    {"ContinuousScheme", &ContinuousScheme_type_object, nullptr},
    {"Gradient", nullptr, &Gradient_def},
    {"kendall_tau_b", nullptr, &kendall_tau_b_def},
    {"roc_curve_kernel", nullptr, &roc_curve_kernel_def},
    {"roc_auc", nullptr, &roc_auc_def},
    {"pr_curve_kernel", nullptr, &pr_curve_kernel_def},
    {"average_precision", nullptr, &average_precision_def},
    {"calibration_kernel", nullptr, &calibration_kernel_def},
    {"confusion_kernel", nullptr, &confusion_kernel_def},
    {"prf_at_thresholds", nullptr, &prf_at_thresholds_def},
    {"hat_matrix_stats", nullptr, &hat_matrix_stats_def},
    {"studentized_residual_no_x", nullptr, &studentized_residual_no_x_def},
    {"py_shapiro_w", nullptr, &py_shapiro_w_def},
    {"py_rankdata_average", nullptr, &py_rankdata_average_def},
    {"py_rank1d", nullptr, &py_rank1d_def},
    {"py_rank1d_with_y", nullptr, &py_rank1d_with_y_def},
    {"py_rank2d", nullptr, &py_rank2d_def},
    {"pca_scores", nullptr, &pca_scores_def},
    {"pca_variance", nullptr, &pca_variance_def},
    {"mds_classical", nullptr, &mds_classical_def},
    {"silhouette_samples", nullptr, &silhouette_samples_def},
    {"silhouette_score", nullptr, &silhouette_score_def},
    {"calinski_harabasz_score", nullptr, &calinski_harabasz_score_def},
    {"tsne_embedding", nullptr, &tsne_embedding_def},
    {"umap_embedding", nullptr, &umap_embedding_def},
};

const RegistryRow* registry_rows(size_t& count) {
  count = std::size(kRows);
  return kRows;
}

}  // namespace tvx::py
