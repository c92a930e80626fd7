// Non-linear embeddings of a table's rows for plotting: Barnes-Hut t-SNE into two dimensions
// and UMAP. Both run on the worker pool and depend only on their inputs and the seed, never
// on the number of threads.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "arrow/array.hpp"
#include "base/result.hpp"

namespace tvx::diag {

struct TsneParams {
  double perplexity = 30.0;
  double learning_rate = 200.0;
  uint64_t n_iter = 1000;
  double early_exaggeration = 12.0;
  uint64_t exaggeration_iters = 250;
  double theta = 0.5;              // Barnes-Hut opening angle
  double neighbour_factor = 3.0;   // neighbours per point = factor * perplexity
  double momentum = 0.5;           // during early exaggeration
  double final_momentum = 0.8;
};

struct UmapParams {
  size_t n_components = 2;
  size_t n_neighbors = 15;         // the point itself included, as in the fuzzy-set definition
  uint64_t n_epochs = 500;
  double min_dist = 0.1;
  double a = 1.0;                  // membership curve 1 / (1 + a x^(2b))
  double b = 1.0;
  size_t negative_sample_rate = 5;
  double smooth_tolerance = 1e-5;  // per-point bandwidth search
  double local_connectivity = 1.0;
  double learning_rate = 1.0;
  double repulsion_strength = 1.0;
  double beta1 = 0.5;              // Adam moments
  double beta2 = 0.9;
  double epsilon = 1e-7;
};

// Coordinates per output dimension (each n values), or the library's error text.
using Coordinates = std::vector<std::vector<double>>;
Result<Coordinates> tsne(std::span<const double> data, size_t n, size_t d, const TsneParams& params, uint64_t seed);
Result<Coordinates> umap(std::span<const double> data, size_t n, size_t d, const UmapParams& params, uint64_t seed);

// a and b of the curve 1 / (1 + a x^(2b)) fitted to the membership target of min_dist.
struct UmapCurve {
  double a;
  double b;
};
UmapCurve fit_umap_curve(double min_dist);

// The module functions: checks, messages and the "dim_{}" result table.
Result<arrow::RecordBatch> tsne_embedding(const arrow::RecordBatch& x_table, uint64_t n_components, uint64_t seed,
                                          std::optional<double> perplexity, std::optional<double> learning_rate,
                                          std::optional<uint64_t> n_iter);
Result<arrow::RecordBatch> umap_embedding(const arrow::RecordBatch& x_table, uint64_t n_components, uint64_t seed,
                                          std::optional<uint64_t> n_neighbors, std::optional<double> min_dist,
                                          std::optional<uint64_t> n_epochs);

}  // namespace tvx::diag
