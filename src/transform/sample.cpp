// Sample: a seeded random subset of n rows, in input order.
#include <algorithm>
#include <numeric>

#include "arrow/compute.hpp"
#include "base/panic.hpp"
#include "base/rng.hpp"
#include "transform/relational.hpp"

namespace tvx::transform {

namespace {

// Steps drawn ahead of their moves: the draws of a run of steps make one chain of arithmetic,
// and the moves of the run then go to memory together.
constexpr int64_t kStepsPerRun = 128;

}  // namespace

BatchResult data_sample(const spec::SampleSpec& spec, const arrow::RecordBatch& batch) {
  constexpr std::string_view kernel = "data_sample";
  if (!batch.schema) panic("data_sample: record batch without schema");
  if (spec.n == 0) return err(std::string("data_sample: n must be > 0"));
  const int64_t total = batch.num_rows;
  if (spec.n >= static_cast<uint64_t>(total)) return batch;
  if (total > kMaxRows32) return err(too_many_rows_message(kernel, total));

  // Fisher-Yates over every row index, from the end: step i swaps positions i and
  // j = ChaCha8(seed).below(i + 1); the first n positions are kept. After step i nothing reads
  // or writes position i again, so a step only carries the index at i down to j; and the steps
  // below n only reorder the first n positions, which leaves the kept set as it is, so they
  // are not run. The keystream is ChaCha8(seed)'s, made four blocks at a time.
  const auto n = static_cast<int64_t>(spec.n);
  std::vector<uint32_t> idx(static_cast<size_t>(total));
  std::iota(idx.begin(), idx.end(), 0u);
  ChaCha8Stream words(ChaCha8::key_from_seed(spec.seed), 0);
  uint32_t drawn[kStepsPerRun];
  for (int64_t i = total - 1; i >= n;) {
    const int64_t last = std::max(n, i - kStepsPerRun + 1);  // this run: steps i down to last
    // below(bound): a widening multiply, drawn again while the low half falls past the
    // acceptance zone. A refused word leaves the step where it is.
    for (int64_t k = i; k >= last;) {
      const auto bound = static_cast<uint32_t>(k + 1);
      const uint32_t zone = (bound << __builtin_clz(bound)) - 1;
      const uint64_t m = uint64_t{words.next_u32()} * bound;
      drawn[i - k] = static_cast<uint32_t>(m >> 32);
      k -= static_cast<uint32_t>(m) <= zone ? 1 : 0;
    }
    const int64_t steps = i - last + 1;
    for (int64_t s = 0; s < steps; ++s) __builtin_prefetch(idx.data() + drawn[s], 1);
    for (int64_t s = 0; s < steps; ++s) idx[drawn[s]] = idx[static_cast<size_t>(i - s)];
    i = last - 1;
  }
  idx.resize(static_cast<size_t>(n));
  std::sort(idx.begin(), idx.end());
  auto out = arrow::take_batch_rows(batch, idx, "take failed: ");
  if (!out.ok()) return err("data_sample: " + out.error());
  return std::move(out).value();
}

}  // namespace tvx::transform
