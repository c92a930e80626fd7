// What the module registers, in registration order. Each subsystem's glue file exposes its
// class type getters and function records; module_init.cpp walks the table.
#pragma once
#include "python/pyref.hpp"

namespace tvx::py {

struct RegistryRow {
  const char* name;
  PyObject* (*class_type)();  // class rows: the lazy type getter (NULL + error on failure)
  PyMethodDef* function;      // function rows
};

// The rows of the classes and functions built so far, in the final registration order.
const RegistryRow* registry_rows(size_t& count);

// Per-subsystem entries.
extern PyMethodDef process_batch_def;
extern PyMethodDef compute_layout_def;
extern PyMethodDef render_svg_def;
extern PyMethodDef render_png_def;
extern PyMethodDef render_interactive_def;

// Output writers (output_functions.cpp).
extern PyMethodDef rasterize_svg_def;
extern PyMethodDef compose_svg_horizontal_def;
extern PyMethodDef compose_svg_vertical_def;
extern PyMethodDef compose_svg_grid_def;

// Scales and colour (scale_classes.cpp, color_classes.cpp).
PyObject* LinearScale_type_object();
PyObject* LogScale_type_object();
PyObject* SymlogScale_type_object();
PyObject* TimeScale_type_object();
PyObject* OrdinalScale_type_object();
PyObject* ThresholdScale_type_object();
PyObject* QuantileScale_type_object();
PyObject* PowScale_type_object();
PyObject* SqrtScale_type_object();
PyObject* BandScale_type_object();
PyObject* PointScale_type_object();
PyObject* SequentialScale_type_object();
PyObject* DivergingScale_type_object();
PyObject* QuantizeScale_type_object();
PyObject* BinOrdinalScale_type_object();
PyObject* ContinuousScheme_type_object();
extern PyMethodDef Gradient_def;

// Statistics and machine-learning functions (stat_functions.cpp), in registration order.
extern PyMethodDef kendall_tau_b_def;
extern PyMethodDef roc_curve_kernel_def;
extern PyMethodDef roc_auc_def;
extern PyMethodDef pr_curve_kernel_def;
extern PyMethodDef average_precision_def;
extern PyMethodDef calibration_kernel_def;
extern PyMethodDef confusion_kernel_def;
extern PyMethodDef prf_at_thresholds_def;
extern PyMethodDef hat_matrix_stats_def;
extern PyMethodDef studentized_residual_no_x_def;
extern PyMethodDef py_shapiro_w_def;
extern PyMethodDef py_rankdata_average_def;
extern PyMethodDef py_rank1d_def;
extern PyMethodDef py_rank1d_with_y_def;
extern PyMethodDef py_rank2d_def;
extern PyMethodDef pca_scores_def;
extern PyMethodDef pca_variance_def;
extern PyMethodDef mds_classical_def;
extern PyMethodDef silhouette_samples_def;
extern PyMethodDef silhouette_score_def;
extern PyMethodDef calinski_harabasz_score_def;
extern PyMethodDef tsne_embedding_def;
extern PyMethodDef umap_embedding_def;

// Transform classes: rows name them through transform_type_object<Record> (transform_class.hpp).
// AggregateOp (transform_classes_relational.cpp).
PyObject* AggregateOp_type_object();

}  // namespace tvx::py
