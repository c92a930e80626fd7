/*
 * Turns a feature table into low-dimensional coordinates by t-SNE or UMAP and returns them as a
 * record batch. Both entry points take the same path: the iteration limit is checked before the
 * table is read, the matrix is built, its row count bounds the remaining parameters, and absent
 * options get defaults. The layout routine then runs with the caller's seed, and its error text is
 * passed on behind the function's name.
 */
#include "diagnostics/embedding.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "base/limits.hpp"
#include "diagnostics/tables.hpp"
#include "json/number_text.hpp"

namespace tvx::diag {
namespace {

// An embedding runs the iterations it is asked for (its layout follows the whole schedule),
// so more than the limit are refused before any work: "{function}: {name} = {n} {unit} is more
// than the limit of 100000".
std::optional<std::string> embedding_iterations_refusal(std::string_view function, std::string_view name,
                                                        std::optional<uint64_t> n, std::string_view unit) {
  // An absent count passes, since the callers' defaults (1000 iterations, 500 epochs) lie below
  // the limit; a count equal to the limit passes too.
  if (!n || *n <= limits::kEmbeddingIterations) return std::nullopt;
  return std::string(function) + ": " + std::string(name) + " = " + std::to_string(*n) + " " + std::string(unit) +
         " is more than the limit of " + std::to_string(limits::kEmbeddingIterations);
}

}  // namespace

Result<arrow::RecordBatch> tsne_embedding(const arrow::RecordBatch& x_table, uint64_t n_components, uint64_t seed,
                                          std::optional<double> perplexity, std::optional<double> learning_rate,
                                          std::optional<uint64_t> n_iter) {
  if (n_components != 2)
    return err("tsne_embedding: the Barnes-Hut t-SNE library only supports n_components=2, got " +
               std::to_string(n_components));
  if (auto refusal = embedding_iterations_refusal("tsne_embedding", "n_iter", n_iter, "iterations"))
    return err(std::move(*refusal));
  TVX_TRY_ASSIGN(FeatureMatrix m, feature_matrix_from_table(x_table));
  const size_t n = m.n_rows;
  if (n < 4) return err("tsne_embedding: need at least 4 observations");
  TsneParams prm;
  prm.perplexity = perplexity.value_or(30.0);
  prm.learning_rate = learning_rate.value_or(200.0);
  // The negated comparisons below also refuse a NaN perplexity, which `<= 0.0 || >= n` would let
  // through. The default is held to the same bound: with 30 rows or fewer, leaving perplexity out
  // is an error, because 30 < 30 is false.
  prm.n_iter = n_iter.value_or(1000);
  // Each point's neighbourhood must be able to hold `perplexity` effective neighbours.
  if (!(prm.perplexity > 0.0) || !(prm.perplexity < static_cast<double>(n)))
    return err("tsne_embedding: perplexity must be positive and less than the number of observations (" +
               std::to_string(n) + "), got " + message_number(prm.perplexity));
  auto coords = tsne(m.data, n, m.n_cols, prm, seed);
  if (!coords.ok()) return err("tsne_embedding failed: " + coords.error());
  coords.value().resize(2);
  return dims_batch(std::move(coords).value());
}

Result<arrow::RecordBatch> umap_embedding(const arrow::RecordBatch& x_table, uint64_t n_components, uint64_t seed,
                                          std::optional<uint64_t> n_neighbors, std::optional<double> min_dist,
                                          std::optional<uint64_t> n_epochs) {
  if (auto refusal = embedding_iterations_refusal("umap_embedding", "n_epochs", n_epochs, "epochs"))
    return err(std::move(*refusal));
  TVX_TRY_ASSIGN(FeatureMatrix m, feature_matrix_from_table(x_table));
  const size_t n = m.n_rows;
  // This check also keeps `n - 1` in the next message from wrapping below zero.
  if (n < 4) return err("umap_embedding: need at least 4 observations");
  // The spectral start needs n_components eigenvectors besides the trivial one.
  if (n_components < 1 || n_components >= n)
    return err("umap_embedding: n_components must be between 1 and the number of observations minus one (" +
               std::to_string(n - 1) + "), got " + std::to_string(n_components));
  UmapParams prm;
  prm.n_components = static_cast<size_t>(n_components);
  // A neighbour count above the row count is lowered to it, not refused: 10 rows with the default
  // 15 give 10. The check that follows reads the caller's own value; as n is at least 4, the
  // lowering itself cannot produce a count below 2.
  prm.n_neighbors = static_cast<size_t>(std::min<uint64_t>(n_neighbors.value_or(15), n));
  if (n_neighbors && *n_neighbors < 2)
    return err("umap_embedding: n_neighbors must be at least 2, got " + std::to_string(*n_neighbors));
  prm.min_dist = min_dist.value_or(0.1);
  prm.n_epochs = n_epochs.value_or(500);
  // The curve is fitted to `min_dist`, so that must be settled first; `a` and `b` have to be in
  // place before `umap` runs.
  const UmapCurve curve = fit_umap_curve(prm.min_dist);
  prm.a = curve.a;
  prm.b = curve.b;
  auto coords = umap(m.data, n, m.n_cols, prm, seed);
  if (!coords.ok()) return err("umap_embedding failed: " + coords.error());
  // Taking the smaller size means the resize can only drop surplus entries, never append empty
  // ones.
  coords.value().resize(std::min<size_t>(coords.value().size(), prm.n_components));
  return dims_batch(std::move(coords).value());
}

}  // namespace tvx::diag
