// Two-class and multi-class classifier diagnostics: ROC and precision-recall curves, average
// precision, scores at thresholds, the confusion matrix, the calibration table and Kendall's
// tau-b.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "arrow/array.hpp"
#include "base/result.hpp"

namespace tvx::diag {

// One point per distinct score, highest score first: the negative and positive weight at or
// above the point's score, and the score. `y_order` orders and ties the scores (the scores
// themselves, or the dense ranks of integer scores past 2^53, which doubles would tie).
struct ThresholdPoints {
  std::vector<double> fps;
  std::vector<double> tps;
  std::vector<double> thresholds;
};
ThresholdPoints threshold_counts(std::span<const double> y_true, std::span<const double> y_score,
                                 std::span<const double> y_order);

// Labels, scores, probabilities and thresholds are arrays of any integer, float or Boolean
// type without nulls, read as their Float64 values (read_number_array).
// The four curve functions read each label as a positive weight and refuse one outside [0, 1]
// ("y_true must not contain NaN", "y_true must be in [0, 1]; got '{}'"), checked before the
// scores; they refuse a NaN score ("y_score must not contain NaN"). prf_at_thresholds counts a
// label that is not 0 as a positive, and takes a NaN score as one no threshold reaches.
Result<double> roc_auc(const arrow::ArrayRef& y_true, const arrow::ArrayRef& y_score);
// "fpr", "tpr", "threshold".
Result<arrow::RecordBatch> roc_curve_kernel(const arrow::ArrayRef& y_true, const arrow::ArrayRef& y_score,
                                            bool drop_intermediate);
// "precision", "recall", "threshold", lowest threshold first, closed by (1, 0, NaN).
Result<arrow::RecordBatch> pr_curve_kernel(const arrow::ArrayRef& y_true, const arrow::ArrayRef& y_score);
Result<double> average_precision(const arrow::ArrayRef& y_true, const arrow::ArrayRef& y_score);
// "precision", "recall", "f1", "queue_rate", one row per threshold.
Result<arrow::RecordBatch> prf_at_thresholds(const arrow::ArrayRef& y_true, const arrow::ArrayRef& y_score,
                                             const arrow::ArrayRef& thresholds);

// "row", "col", "value": the k x k matrix over the positions of `labels`, row-major.
Result<arrow::RecordBatch> confusion_kernel(const arrow::ArrayRef& y_true, const arrow::ArrayRef& y_pred,
                                            const arrow::ArrayRef& labels, const std::string& normalize);
// "mean_predicted", "fraction_positive", "count" of the non-empty bins; every probability must
// lie in [0, 1], then every label, as in the curve functions.
Result<arrow::RecordBatch> calibration_kernel(const arrow::ArrayRef& y_true, const arrow::ArrayRef& y_prob,
                                              uint32_t n_bins, const std::string& strategy);

struct TauB {
  double tau = 0.0;
  uint64_t n_concordant = 0;
  uint64_t n_discordant = 0;
  uint64_t n_tied_x = 0;
  uint64_t n_tied_y = 0;
  uint64_t n_tied_both = 0;
  uint64_t n_left_out = 0;  // rows with a NaN (or a null, read as NaN) in x or y
};
// Knight's O(n log n) algorithm; x and y of equal length. Rows with a NaN in x or y take no
// part in any pair (they are counted in n_left_out); tau is NaN when fewer than two rows remain.
TauB tau_b_core(std::span<const double> x, std::span<const double> y);
// "x and y must be the same length".
Result<TauB> kendall_tau_b(const std::vector<double>& x, const std::vector<double>& y);

}  // namespace tvx::diag
