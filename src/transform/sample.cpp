// Sample: a seeded random subset of n rows, in input order.
#include <algorithm>
#include <numeric>

#include "arrow/compute.hpp"
#include "base/panic.hpp"
#include "base/rng.hpp"
#include "transform/relational.hpp"

namespace tvx::transform {

BatchResult data_sample(const spec::SampleSpec& spec, const arrow::RecordBatch& batch) {
  constexpr std::string_view kernel = "data_sample";
  if (!batch.schema) panic("data_sample: record batch without schema");
  if (spec.n == 0) return err(std::string("data_sample: n must be > 0"));
  const int64_t total = batch.num_rows;
  if (spec.n >= static_cast<uint64_t>(total)) return batch;
  if (total > kMaxRows32) return err(too_many_rows_message(kernel, total));

  // Fisher-Yates over every row index, from the end; the first n are kept.
  std::vector<uint32_t> idx(static_cast<size_t>(total));
  std::iota(idx.begin(), idx.end(), 0u);
  ChaCha8 rng(spec.seed);
  for (int64_t i = total - 1; i >= 1; --i) {
    const uint32_t j = rng.below(static_cast<uint32_t>(i + 1));
    std::swap(idx[static_cast<size_t>(i)], idx[j]);
  }
  std::vector<uint32_t> kept(idx.begin(), idx.begin() + static_cast<int64_t>(spec.n));
  std::sort(kept.begin(), kept.end());
  auto out = arrow::take_batch_rows(batch, kept, "take failed: ");
  if (!out.ok()) return err("data_sample: " + out.error());
  return std::move(out).value();
}

}  // namespace tvx::transform
