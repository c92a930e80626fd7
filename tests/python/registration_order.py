# The final registration order of tarvex._core (the order of __all__).
FULL_ORDER = """
process_batch ChartSpec EncodingSpec LinearScale LogScale SymlogScale TimeScale OrdinalScale
ThresholdScale QuantileScale PowScale SqrtScale BandScale PointScale SequentialScale DivergingScale
QuantizeScale BinOrdinalScale Bin Bin2D Kde Smooth Aggregate Summary Outliers ErrorExtent BoxStats
Violin Kde2D Contour QQ Linkage Raster Hex Swarm Unpivot Reorder ReferenceLine LetterValue Logistic
Glm Robust PyIdentity DataFilter DataCalculate DataFold DataPivot JoinAggregate DataWindow
DensityData RegressionData LoessData Impute Flatten Sample TopK DataStack TimeUnit DataBin
DataAggregate AggregateOp compute_layout render_svg render_png render_interactive rasterize_svg
compose_svg_horizontal compose_svg_vertical compose_svg_grid ContinuousScheme Gradient kendall_tau_b
roc_curve_kernel roc_auc pr_curve_kernel average_precision calibration_kernel confusion_kernel
prf_at_thresholds hat_matrix_stats studentized_residual_no_x py_shapiro_w py_rankdata_average
py_rank1d py_rank1d_with_y py_rank2d pca_scores pca_variance mds_classical silhouette_samples
silhouette_score calinski_harabasz_score tsne_embedding umap_embedding
""".split()
assert len(FULL_ORDER) == 94 and len(set(FULL_ORDER)) == 94
