/*
 * Computes classification measures from Arrow columns: ROC and precision-recall curves with their
 * areas, scores at given thresholds, confusion matrices, calibration bins and Kendall's tau-b. The
 * curve functions share one path: read_scored checks the input, threshold_counts turns it into
 * cumulative true and false positives at each distinct score, and each function derives its rates
 * from those counts. The other kernels read and check their own columns, as they accept different
 * input. Invalid input comes back as an error, while a measure that is undefined for valid input
 * is mostly a NaN or a fixed convention. Tau-b ranks both variables and counts the exchanges a
 * sort needs.
 */
#include "diagnostics/classification.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>

#include "base/limits.hpp"
#include "diagnostics/tables.hpp"
#include "json/number_text.hpp"
#include "json/read.hpp"
#include "transform/orderings.hpp"

namespace tvx::diag {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The three arrays share one row index. y_order is a second reading of the same score column as
// y_score.
struct Scored {
  ArrayValues<double> y_true;
  ArrayValues<double> y_score;
  ArrayValues<double> y_order;  // how the scores order and tie (IntegerReading::Order)
};

// Every label is a positive weight in [0, 1]: a label of 2 or -1 would carry the rates,
// precisions and fractions out of [0, 1], and a NaN label has no weight at all.
Status<> check_label_weights(std::span<const double> y_true) {
  for (double v : y_true) {
    if (std::isnan(v)) return err("y_true must not contain NaN");
    // Written as a negated range test, so infinities are refused as well.
    if (!(v >= 0.0 && v <= 1.0)) return err("y_true must be in [0, 1]; got '" + message_number(v) + "'");
  }
  return ok();
}

// Shared intake of the curve functions: both arrays of numbers or Booleans without nulls, read
// as Float64 values, equal lengths,
// labels that are weights, and no NaN score (a NaN has no place in the ranking the curves are
// made of).
Result<Scored> read_scored(const arrow::ArrayRef& y_true, const arrow::ArrayRef& y_score) {
  TVX_TRY_ASSIGN(auto t, read_number_array(y_true, "y_true"));
  TVX_TRY_ASSIGN(auto s, read_number_array(y_score, "y_score"));
  TVX_TRY(check_same_length(t.size(), s.size(), "y_score"));
  TVX_TRY(check_label_weights(t.span()));
  for (double v : s.span())
    if (std::isnan(v)) return err("y_score must not contain NaN");
  // This reading decides the order and the ties; the thresholds reported come from the first one.
  TVX_TRY_ASSIGN(auto order, read_number_array(y_score, "y_score", IntegerReading::Order));
  return Scored{std::move(t), std::move(s), std::move(order)};
}

// Precision and recall of each point, from the lowest score to the highest.
void precision_recall_points(const ThresholdPoints& pts, double p, std::vector<double>& precision,
                             std::vector<double>& recall) {
  const size_t m = pts.tps.size();
  // One place more than there are points, for the closing point (precision 1, recall 0) that both
  // callers append.
  precision.reserve(m + 1);
  recall.reserve(m + 1);
  // Points are stored from the highest threshold down, so walking backwards starts where all rows
  // are predicted positive and recall is 1.
  for (size_t k = m; k-- > 0;) {
    const double tp = pts.tps[k];
    const double fp = pts.fps[k];
    precision.push_back(tp + fp > 0.0 ? tp / (tp + fp) : 1.0);
    // Without any positive weight, recall is 1 at each point by convention.
    recall.push_back(p > 0.0 ? tp / p : 1.0);
  }
}

}  // namespace

// Walks the rows from the highest score down and records one point for each distinct score. Labels
// 1, 0, 1, 0 with scores 0.9, 0.8, 0.8, 0.1 give thresholds 0.9, 0.8, 0.1, true positives 1, 2, 2
// and false positives 0, 1, 2. The last point therefore holds the totals, which the callers read
// as the class sizes. The three spans must have the same length.
ThresholdPoints threshold_counts(std::span<const double> y_true, std::span<const double> y_score,
                                 std::span<const double> y_order) {
  ThresholdPoints pts;
  const std::vector<size_t> order = transform::indices_by_value_descending(y_order);
  const size_t n = order.size();
  double t = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const size_t s = order[i];
    t += y_true[s];
    // A point closes at the last row of a tie, so the order of rows within the tie has no effect
    // on the counts.
    if (i + 1 == n || !(y_order[order[i + 1]] == y_order[s])) {
      pts.tps.push_back(t);
      // The rows so far minus their positive weight: a label of 0.3 adds 0.3 to the true positives
      // and 0.7 to the false ones.
      pts.fps.push_back(static_cast<double>(i + 1) - t);
      pts.thresholds.push_back(y_score[s]);
    }
  }
  return pts;
}

Result<double> roc_auc(const arrow::ArrayRef& y_true, const arrow::ArrayRef& y_score) {
  TVX_TRY_ASSIGN(auto in, read_scored(y_true, y_score));
  const ThresholdPoints pts = threshold_counts(in.y_true.span(), in.y_score.span(), in.y_order.span());
  const double p = pts.tps.empty() ? 0.0 : pts.tps.back();
  const double n = pts.fps.empty() ? 0.0 : pts.fps.back();
  // With one class absent a rate would divide by zero, and the area is undefined.
  if (n <= 0.0 || p <= 0.0) return kNaN;
  double area = 0.0;
  double fpr_prev = 0.0;
  double tpr_prev = 0.0;
  for (size_t i = 0; i < pts.tps.size(); ++i) {
    const double fpr = pts.fps[i] / n;
    const double tpr = pts.tps[i] / p;
    // Trapezoid between neighbouring points, starting from (0, 0). For the four rows traced at
    // threshold_counts the points are (0, 0.5), (0.5, 1) and (1, 1), and the area is 0 + 0.375 +
    // 0.5 = 0.875. A tie between a positive and a negative thus counts one half.
    area += (fpr - fpr_prev) * (tpr_prev + tpr) * 0.5;
    fpr_prev = fpr;
    tpr_prev = tpr;
  }
  return area;
}

Result<arrow::RecordBatch> roc_curve_kernel(const arrow::ArrayRef& y_true, const arrow::ArrayRef& y_score,
                                            bool drop_intermediate) {
  TVX_TRY_ASSIGN(auto in, read_scored(y_true, y_score));
  ThresholdPoints pts = threshold_counts(in.y_true.span(), in.y_score.span(), in.y_order.span());
  const size_t m = pts.tps.size();
  if (drop_intermediate && m > 2) {
    ThresholdPoints kept;
    for (size_t j = 0; j < m; ++j) {
      // The ends stay: the last point carries the class totals that are read after the thinning.
      bool keep = j == 0 || j + 1 == m;
      if (!keep) {
        // Drops a point when the step into it equals the step out of it in both counts. False
        // positives 0, 1, 2 at a constant true positive count lose the middle point, while 0, 1, 3
        // keep it although it lies on the same line. Neighbours are taken from the full list, not
        // from the points kept.
        const double df = (pts.fps[j + 1] - pts.fps[j]) - (pts.fps[j] - pts.fps[j - 1]);
        const double dt = (pts.tps[j + 1] - pts.tps[j]) - (pts.tps[j] - pts.tps[j - 1]);
        keep = df != 0.0 || dt != 0.0;  // a NaN difference counts as not zero
      }
      if (keep) {
        kept.fps.push_back(pts.fps[j]);
        kept.tps.push_back(pts.tps[j]);
        kept.thresholds.push_back(pts.thresholds[j]);
      }
    }
    pts = std::move(kept);
  }
  const double n = pts.fps.empty() ? 0.0 : pts.fps.back();
  const double p = pts.tps.empty() ? 0.0 : pts.tps.back();
  // The curve starts at an infinite threshold, where no row is predicted positive. The division is
  // deliberate in form: for an absent class 0.0 / 0 is NaN, like the rest of that column.
  std::vector<double> fpr{0.0 / n}, tpr{0.0 / p}, thr{std::numeric_limits<double>::infinity()};
  for (size_t i = 0; i < pts.tps.size(); ++i) {
    fpr.push_back(pts.fps[i] / n);
    tpr.push_back(pts.tps[i] / p);
    thr.push_back(pts.thresholds[i]);
  }
  return build_result_batch({{"fpr", std::move(fpr)}, {"tpr", std::move(tpr)}, {"threshold", std::move(thr)}});
}

Result<arrow::RecordBatch> pr_curve_kernel(const arrow::ArrayRef& y_true, const arrow::ArrayRef& y_score) {
  TVX_TRY_ASSIGN(auto in, read_scored(y_true, y_score));
  const ThresholdPoints pts = threshold_counts(in.y_true.span(), in.y_score.span(), in.y_order.span());
  const double p = pts.tps.empty() ? 0.0 : pts.tps.back();
  std::vector<double> precision, recall;
  precision_recall_points(pts, p, precision, recall);
  // Reversed to line up with the points, which run from the lowest score to the highest.
  std::vector<double> thr(pts.thresholds.rbegin(), pts.thresholds.rend());
  precision.push_back(1.0);
  recall.push_back(0.0);
  // The closing point belongs to no score, and the NaN keeps the three columns equally long.
  thr.push_back(kNaN);
  return build_result_batch(
      {{"precision", std::move(precision)}, {"recall", std::move(recall)}, {"threshold", std::move(thr)}});
}

Result<double> average_precision(const arrow::ArrayRef& y_true, const arrow::ArrayRef& y_score) {
  TVX_TRY_ASSIGN(auto in, read_scored(y_true, y_score));
  const ThresholdPoints pts = threshold_counts(in.y_true.span(), in.y_score.span(), in.y_order.span());
  const double p = pts.tps.empty() ? 0.0 : pts.tps.back();
  // Zero when there are no positives, unlike roc_auc, which gives NaN for that case.
  if (p <= 0.0) return 0.0;
  std::vector<double> precision, recall;
  precision_recall_points(pts, p, precision, recall);
  precision.push_back(1.0);
  recall.push_back(0.0);
  double ap = 0.0;
  // Sums each drop in recall times the precision at the start of that drop, as steps without
  // interpolation. For the four rows traced at threshold_counts, recall runs 1, 1, 0.5, 0 and
  // precision 0.5, 2/3, 1, giving 0 + 1/3 + 1/2 = 0.833.
  for (size_t i = 0; i + 1 < precision.size(); ++i) ap += (recall[i] - recall[i + 1]) * precision[i];
  return ap;
}

// Sorts the scores once and answers each threshold by binary search, one output row per threshold
// in the order given.
Result<arrow::RecordBatch> prf_at_thresholds(const arrow::ArrayRef& y_true, const arrow::ArrayRef& y_score,
                                             const arrow::ArrayRef& thresholds) {
  TVX_TRY_ASSIGN(auto t, read_number_array(y_true, "y_true"));
  TVX_TRY_ASSIGN(auto s, read_number_array(y_score, "y_score"));
  TVX_TRY_ASSIGN(auto th, read_number_array(thresholds, "thresholds"));
  TVX_TRY(check_same_length(t.size(), s.size(), "y_score"));
  const size_t n = t.size();
  // A row is predicted positive at threshold thr when thr <= its score: never for a NaN score
  // or a NaN threshold. With the scores sorted, the rows predicted at thr are those from the
  // first score not below thr on.
  std::vector<double> scores, positive_scores;  // non-NaN scores: all rows, actual positives
  size_t positives = 0;
  for (size_t i = 0; i < n; ++i) {
    // Labels are not weights here: a label other than zero counts as one whole positive, fractions
    // included.
    const bool actual = t[i] != 0.0;
    positives += actual;
    // The skip comes after the count of positives, so a positive with a NaN score is a false
    // negative at each threshold. Such rows also stay in n, the base of the queue rate.
    if (std::isnan(s[i])) continue;
    scores.push_back(s[i]);
    if (actual) positive_scores.push_back(s[i]);
  }
  std::sort(scores.begin(), scores.end());
  std::sort(positive_scores.begin(), positive_scores.end());
  auto at_or_above = [](const std::vector<double>& sorted, double thr) -> size_t {
    // Comparisons with NaN are all false, so lower_bound would return the start and count each row
    // as predicted.
    if (std::isnan(thr)) return 0;
    // With sorted scores 0.2, 0.5, 0.5, 0.9 and threshold 0.5, the search stops at index 1 and
    // three rows count.
    return static_cast<size_t>(sorted.end() - std::lower_bound(sorted.begin(), sorted.end(), thr));
  };
  std::vector<double> precision, recall, f1, queue;
  for (double thr : th.span()) {
    const size_t n_predicted = at_or_above(scores, thr), n_tp = at_or_above(positive_scores, thr);
    const double predicted = static_cast<double>(n_predicted), tp = static_cast<double>(n_tp);
    // positive_scores is a subset of scores and holds at most `positives` entries, so neither
    // unsigned subtraction can wrap.
    const double fp = static_cast<double>(n_predicted - n_tp), fn = static_cast<double>(positives - n_tp);
    // A ratio with nothing below the line is 0 here, whereas the curve functions use 1.
    const double pr = tp + fp > 0.0 ? tp / (tp + fp) : 0.0;
    const double rc = tp + fn > 0.0 ? tp / (tp + fn) : 0.0;
    precision.push_back(pr);
    recall.push_back(rc);
    f1.push_back(pr + rc > 0.0 ? rc * (pr * 2.0) / (pr + rc) : 0.0);
    queue.push_back(n > 0 ? predicted / static_cast<double>(n) : 0.0);
  }
  return build_result_batch({{"precision", std::move(precision)},
                             {"recall", std::move(recall)},
                             {"f1", std::move(f1)},
                             {"queue_rate", std::move(queue)}});
}

Result<arrow::RecordBatch> confusion_kernel(const arrow::ArrayRef& y_true, const arrow::ArrayRef& y_pred,
                                            const arrow::ArrayRef& labels, const std::string& normalize) {
  TVX_TRY_ASSIGN(const std::vector<arrow::KeyValue> t, read_label_keys(y_true, "y_true"));
  TVX_TRY_ASSIGN(const std::vector<arrow::KeyValue> p, read_label_keys(y_pred, "y_pred"));
  TVX_TRY_ASSIGN(const std::vector<arrow::KeyValue> l, read_label_keys(labels, "labels"));
  TVX_TRY(check_same_length(t.size(), p.size(), "y_pred"));
  if (normalize != "" && normalize != "true" && normalize != "pred" && normalize != "all")
    return err("normalize must be '', 'true', 'pred', or 'all'; got '" + normalize + "'" +
               json::closest_word_note_in(normalize, "true pred all"));
  const size_t k = l.size();
  // k labels make k^2 cells and output rows.
  constexpr size_t kMaxCells = limits::kConfusionCells;
  // Dividing instead of multiplying keeps the test itself from overflowing for a huge k.
  if (k > 0 && k > kMaxCells / k)
    return err("confusion_kernel: " + std::to_string(k) + " labels would make a matrix of more than " +
               std::to_string(kMaxCells) + " cells");
  std::map<arrow::KeyValue, size_t> position;
  // With labels A, B, A, the label A maps to position 2, and row and column 0 stay zero.
  for (size_t i = 0; i < k; ++i) position[l[i]] = i;  // a repeated label keeps its last position
  std::vector<double> cm(k * k, 0.0);
  if (!position.empty()) {
    for (size_t i = 0; i < t.size(); ++i) {
      auto a = position.find(t[i]);
      auto b = position.find(p[i]);
      // Rows are true labels and columns predictions. A pair with either label outside the list is
      // left out, so the normalised shares cover the listed labels alone.
      if (a != position.end() && b != position.end()) cm[a->second * k + b->second] += 1.0;
    }
  }
  // Each row sums to 1 afterwards, apart from rounding. A label without counts keeps its zeros
  // instead of becoming 0 / 0; the other two modes do the same for a column and for the whole
  // matrix.
  if (normalize == "true") {
    for (size_t r = 0; r < k; ++r) {
      double sum = 0.0;
      for (size_t c = 0; c < k; ++c) sum += cm[r * k + c];
      if (sum != 0.0)
        for (size_t c = 0; c < k; ++c) cm[r * k + c] /= sum;
    }
  } else if (normalize == "pred") {
    for (size_t c = 0; c < k; ++c) {
      double sum = 0.0;
      for (size_t r = 0; r < k; ++r) sum += cm[r * k + c];
      if (sum != 0.0)
        for (size_t r = 0; r < k; ++r) cm[r * k + c] /= sum;
    }
  } else if (normalize == "all") {
    double sum = 0.0;
    for (double v : cm) sum += v;
    if (sum != 0.0)
      for (double& v : cm) v /= sum;
  }
  std::vector<int64_t> rows, cols;
  rows.reserve(k * k);
  cols.reserve(k * k);
  // Must follow the row-major layout of cm, which is passed on unchanged as the value column. The
  // output holds positions in `labels`, not the labels themselves.
  for (size_t r = 0; r < k; ++r)
    for (size_t c = 0; c < k; ++c) {
      rows.push_back(static_cast<int64_t>(r));
      cols.push_back(static_cast<int64_t>(c));
    }
  return build_result_batch({{"row", std::move(rows)}, {"col", std::move(cols)}, {"value", std::move(cm)}});
}

Result<arrow::RecordBatch> calibration_kernel(const arrow::ArrayRef& y_true, const arrow::ArrayRef& y_prob,
                                              uint32_t n_bins, const std::string& strategy) {
  TVX_TRY_ASSIGN(auto t, read_number_array(y_true, "y_true"));
  TVX_TRY_ASSIGN(auto p, read_number_array(y_prob, "y_prob"));
  TVX_TRY(check_same_length(t.size(), p.size(), "y_prob"));
  if (n_bins == 0) return err("n_bins must be >= 1");
  if (strategy != "uniform" && strategy != "quantile")
    return err("strategy must be 'uniform' or 'quantile'; got '" + strategy + "'" +
               json::closest_word_note_in(strategy, "uniform quantile"));
  for (double v : p.span())
    if (!(v >= 0.0 && v <= 1.0)) return err("y_prob must be in [0, 1]");  // NaN fails too
  TVX_TRY(check_label_weights(t.span()));
  const size_t m = n_bins;
  const size_t n = p.size();
  // Edge i of the M + 1 bin edges, computed when needed: the bins are never all stored.
  std::vector<double> sorted;
  if (strategy == "quantile") {
    // A sorted copy, because the samples must keep their row positions to stay paired with their
    // labels.
    sorted.assign(p.span().begin(), p.span().end());
    transform::sort_f64_ascending(sorted);
  }
  auto edge = [&](size_t i) {
    if (strategy == "uniform") return static_cast<double>(i) / static_cast<double>(m);
    if (n == 0) return 0.0;
    // Interpolates between sorted values: with 4 samples and 2 bins, edge 1 sits at position 1.5,
    // halfway between sorted[1] and sorted[2].
    const double pos = (static_cast<double>(i) / static_cast<double>(m)) * static_cast<double>(n - 1);
    const double lo_f = std::floor(pos);
    const size_t lo = static_cast<size_t>(lo_f);
    const size_t hi = std::min(static_cast<size_t>(std::ceil(pos)), n - 1);
    return sorted[lo] + (pos - lo_f) * (sorted[hi] - sorted[lo]);
  };
  // Bin of each sample: the number of inner edges (1 .. M-1) strictly below its probability.
  std::vector<std::pair<size_t, size_t>> bin_of(n);  // (bin, sample)
  for (size_t i = 0; i < n; ++i) {
    const double v = p[i];
    // The search relies on the edges never decreasing. A value equal to an edge falls in the lower
    // bin: with 4 uniform bins, 0.5 has just 0.25 strictly below it and gets bin 1. A value above
    // all inner edges leaves lo at m, hence the last bin.
    size_t lo = 1, hi = m;  // first inner edge index in [1, m) that is not below v
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (edge(mid) < v)
        lo = mid + 1;
      else
        hi = mid;
    }
    bin_of[i] = {lo - 1, i};
  }
  // Stable, so the sums within a bin add up in the original row order.
  std::stable_sort(bin_of.begin(), bin_of.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<double> mean_pred, frac_pos;
  std::vector<int64_t> counts;
  // Each pass takes one run of equal bin numbers. Empty bins have no run and so no output row,
  // which means c is at least 1 and the result can have fewer than n_bins rows.
  for (size_t a = 0; a < n;) {
    size_t b = a;
    double prob_sum = 0.0, true_sum = 0.0;
    while (b < n && bin_of[b].first == bin_of[a].first) {
      prob_sum += p[bin_of[b].second];
      true_sum += t[bin_of[b].second];
      ++b;
    }
    const double c = static_cast<double>(b - a);
    mean_pred.push_back(prob_sum / c);
    frac_pos.push_back(true_sum / c);
    counts.push_back(static_cast<int64_t>(b - a));
    a = b;
  }
  return build_result_batch({{"mean_predicted", std::move(mean_pred)},
                             {"fraction_positive", std::move(frac_pos)},
                             {"count", std::move(counts)}});
}

namespace {

// Pairs among t items: 4 give 6. For t = 0 the subtraction wraps, but the product is still 0.
uint64_t pairs_of(uint64_t t) { return t * (t - 1) / 2; }

// Small stretches are insertion-sorted before the merges; every step past a greater element
// is one exchange.
constexpr size_t kInsertionRun = 16;

// Sorts v ascending and returns the number of pairs i < j with v[i] > v[j] (the exchanges of a
// stable merge sort): insertion-sorted runs, then bottom-up merges that take the left element
// on a tie.
uint64_t count_exchanges(std::vector<uint32_t>& v) {
  const size_t n = v.size();
  uint64_t swaps = 0;
  for (size_t lo = 0; lo < n; lo += kInsertionRun) {
    const size_t hi = std::min(n, lo + kInsertionRun);
    for (size_t i = lo + 1; i < hi; ++i) {
      const uint32_t x = v[i];
      size_t j = i;
      while (j > lo && v[j - 1] > x) {
        v[j] = v[j - 1];
        --j;
      }
      // The number of earlier elements of the run that are greater than x: in 3, 5, 1 the 1 moves
      // past two.
      swaps += i - j;
      v[j] = x;
    }
  }
  std::vector<uint32_t> out(n);
  for (size_t width = kInsertionRun; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      const size_t mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
      size_t i = lo, j = mid, k = lo;
      // The test for an absent right half must come first, since v[mid] may lie past the end.
      if (mid == hi || v[mid - 1] <= v[mid]) {  // already in order
        // The stretch is copied even though it is in order, because the whole of `out` becomes the
        // next source.
        std::copy(v.begin() + static_cast<std::ptrdiff_t>(lo), v.begin() + static_cast<std::ptrdiff_t>(hi),
                  out.begin() + static_cast<std::ptrdiff_t>(lo));
        continue;
      }
      while (i < mid && j < hi) {
        const uint32_t a = v[i], b = v[j];
        const bool right = b < a;
        out[k++] = right ? b : a;
        // Taking the right element jumps it over everything left in the left half: merging 2, 5, 7
        // with 4 adds 2, for 5 and 7. The strict comparison means equal values add nothing.
        swaps += right ? mid - i : 0;
        j += right;
        i += !right;
      }
      while (i < mid) out[k++] = v[i++];
      while (j < hi) out[k++] = v[j++];
    }
    // Makes the merged pass the source of the next one, and after the last pass leaves the sorted
    // result in v.
    v.swap(out);
  }
  return swaps;
}

// Dense ranks (0, 1, ...) of the keys, sorted in place with their positions, and the tied
// pairs among them.
uint32_t dense_ranks(std::vector<uint64_t>& keys, std::vector<uint32_t>& order, std::vector<uint32_t>& rank,
                     uint64_t& tied) {
  // `rank` must already have one slot per key, and `tied` is added to rather than set. Keys 30,
  // 10, 30 get ranks 1, 0, 1, one tied pair and a return value of 2, the number of distinct keys.
  order.resize(keys.size());
  std::iota(order.begin(), order.end(), 0u);
  transform::radix_sort_u64_with(keys, order);
  uint32_t r = 0;
  size_t run = 0;
  for (size_t k = 0; k < order.size(); ++k) {
    if (k > 0 && keys[k] != keys[k - 1]) {
      tied += pairs_of(run);
      run = 0;
      ++r;
    }
    rank[order[k]] = r;
    ++run;
  }
  // The last run has no following key to close it, so its pairs are added here.
  tied += pairs_of(run);
  return order.empty() ? 0 : r + 1;
}

}  // namespace

// Orders the rows by x, then by y, and counts the exchanges needed to sort the y ranks, which are
// the discordant pairs. This avoids comparing each pair of rows.
TauB tau_b_core(std::span<const double> x, std::span<const double> y) {
  TVX_ASSERT(x.size() == y.size(), "tau_b_core: x and y lengths differ");
  TauB r;
  // A pair with a NaN on either side is neither concordant, discordant nor tied: only the
  // rows with both values compare.
  std::vector<uint64_t> kx, ky;
  kx.reserve(x.size());
  ky.reserve(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    if (std::isnan(x[i]) || std::isnan(y[i])) continue;
    kx.push_back(transform::f64_order_key(x[i]));
    ky.push_back(transform::f64_order_key(y[i]));
  }
  const size_t n = kx.size();
  r.n_left_out = x.size() - n;
  if (n < 2) {
    r.tau = kNaN;
    return r;
  }
  // Ranks and positions are 32-bit, and the bound also keeps the pair count within 64 bits.
  TVX_ASSERT(n <= std::numeric_limits<uint32_t>::max(), "tau_b_core: more than 2^32 - 1 observations");
  const uint64_t total = pairs_of(n);
  // Equal keys are exactly the values that compare ==, so the ranks carry every comparison.
  std::vector<uint32_t> rx(n), ry(n), by_y, by_x;
  dense_ranks(ky, by_y, ry, r.n_tied_y);
  const uint32_t nx = dense_ranks(kx, by_x, rx, r.n_tied_x);
  // The y ranks in order of x, equal x by y: a stable counting sort of the y order by x rank.
  std::vector<uint32_t> start(static_cast<size_t>(nx) + 1, 0);
  // Counts go one slot up so that the running sum turns them into group starts: x ranks 0, 0, 1
  // give 0, 2, 1 and then 0, 2, 3. Group g spans start[g] to start[g + 1].
  for (uint32_t v : rx) ++start[v + 1];
  for (size_t v = 0; v < nx; ++v) start[v + 1] += start[v];
  std::vector<uint32_t> seq(n);
  {
    // A moving copy of the starts, since the loop over the groups below still needs the original
    // ones.
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    // Visiting rows in y order fills each x group with ascending y ranks.
    for (uint32_t i : by_y) seq[next[rx[i]]++] = ry[i];
  }
  for (size_t g = 0; g < nx; ++g) {
    for (size_t a = start[g]; a < start[g + 1];) {
      size_t b = a + 1;
      while (b < start[g + 1] && seq[b] == seq[a]) ++b;
      // Within an x group equal y ranks are adjacent, so each run of them is a set of rows tied in
      // both variables.
      r.n_tied_both += pairs_of(b - a);
      a = b;
    }
  }
  // Sorts seq, so the joint ties must be counted before it. Pairs tied in x already ascend and
  // pairs tied in y are equal, so neither kind adds an exchange.
  r.n_discordant = count_exchanges(seq);
  // Joint ties are in both tie counts and would be subtracted twice, hence the addition. For x =
  // 1, 2, 2, 3 and y = 1, 1, 2, 0 there are 6 pairs, one tied in x, one in y and 3 discordant,
  // which leaves 1 concordant.
  r.n_concordant = total + r.n_tied_both - r.n_tied_x - r.n_tied_y - r.n_discordant;
  // Converted before multiplying, as the product of two pair counts can exceed 64 bits. The four
  // rows above give 5 * 5 = 25 and tau = (1 - 3) / 5 = -0.4. When one variable is constant the
  // product is 0 and tau is NaN.
  const double den = static_cast<double>(total - r.n_tied_x) * static_cast<double>(total - r.n_tied_y);
  r.tau = den > 0.0 ? (static_cast<double>(r.n_concordant) - static_cast<double>(r.n_discordant)) / std::sqrt(den)
                    : kNaN;
  return r;
}

// Reports unequal lengths as an error, where tau_b_core asserts.
Result<TauB> kendall_tau_b(const std::vector<double>& x, const std::vector<double>& y) {
  if (x.size() != y.size()) return err("x and y must be the same length");
  return tau_b_core(x, y);
}

}  // namespace tvx::diag
