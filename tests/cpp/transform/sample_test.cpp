// Sample keeps exactly the rows of the plain algorithm: a full Fisher-Yates shuffle of every
// row index from the end, one ChaCha8::below draw per step, the first n positions kept and
// put in input order; at either keystream width and any thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "arrow/compute.hpp"
#include "base/parallel.hpp"
#include "base/rng.hpp"
#include "transform/relational/relational.hpp"
#include "transform/relational/sample.hpp"

namespace tvx::transform {
namespace {

std::vector<uint32_t> reference_sample(uint32_t total, uint32_t n, uint64_t seed) {
  std::vector<uint32_t> idx(total);
  std::iota(idx.begin(), idx.end(), 0u);
  ChaCha8 rng(seed);
  for (int64_t i = static_cast<int64_t>(total) - 1; i >= 1; --i) {
    const uint32_t j = rng.below(static_cast<uint32_t>(i + 1));
    std::swap(idx[static_cast<size_t>(i)], idx[j]);
  }
  std::vector<uint32_t> kept(idx.begin(), idx.begin() + n);
  std::sort(kept.begin(), kept.end());
  return kept;
}

// A batch whose one column holds the row numbers.
arrow::RecordBatch numbered_rows(uint32_t total) {
  std::vector<std::optional<uint32_t>> values(total);
  for (uint32_t i = 0; i < total; ++i) values[i] = i;
  auto col = arrow::make_primitive<uint32_t>(arrow::make_type(arrow::TypeId::UInt32), values);
  auto schema = std::make_shared<arrow::Schema>();
  schema->fields = {arrow::field("row", col->type)};
  return arrow::make_batch(schema, {col}, total).value();
}

std::vector<uint32_t> sampled_rows(uint32_t total, uint32_t n, uint64_t seed) {
  spec::SampleSpec s;
  s.n = n;
  s.seed = seed;
  auto r = data_sample(s, numbered_rows(total));
  EXPECT_TRUE(r.ok()) << r.error();
  const auto& col = *r.value().columns[0];
  std::vector<uint32_t> rows(static_cast<size_t>(col.length));
  for (int64_t i = 0; i < col.length; ++i) rows[static_cast<size_t>(i)] = col.value<uint32_t>(i);
  return rows;
}

std::vector<VectorWidth> widths() {
  std::vector<VectorWidth> out = {VectorWidth::Baseline};
  if (native_vector_width() == VectorWidth::Avx2) out.push_back(VectorWidth::Avx2);
  return out;
}

// Kept sets of n on either side of a bitmap word's edge (63, 64, 65) and of steps whose draw
// lands in the word of the step itself (the small totals).
TEST(Sample, KeepsTheRowsOfTheFullShuffle) {
  const uint32_t totals[] = {2, 3, 5, 17, 64, 65, 100, 129, 1000, 4097, 65537};
  for (uint32_t total : totals) {
    const uint32_t ns[] = {1, 2, 63, 64, 65, total / 3, total / 2, total - 1};
    for (uint32_t n : ns) {
      if (n == 0 || n >= total) continue;
      const uint64_t seeds = total > 5000 ? 8 : 60;
      for (uint64_t seed = 0; seed < seeds; ++seed) {
        const uint64_t s = seed * 0x9E3779B97F4A7C15ull;  // spread over the whole seed range too
        const auto want = reference_sample(total, n, s);
        ASSERT_EQ(sampled_rows(total, n, s), want) << "total " << total << " n " << n << " seed " << s;
        for (const auto width : widths())
          ASSERT_EQ(sample_row_indices(total, n, s, width), want)
              << "total " << total << " n " << n << " seed " << s << " width " << static_cast<int>(width);
      }
    }
  }
}

TEST(Sample, KeepsTheRowsOfTheFullShuffleOnALargeInput) {
  // Some two million draws, rejected ones among them, over bounds of every width up to 2^21,
  // the keystream made in several batches on the pool and on one thread; and just under the
  // size where the pool is used, all on the calling thread.
  static_assert(kSamplePoolMinRows == (int64_t{1} << 21));
  for (const uint32_t total : {(1u << 21) + 3, (1u << 21) - 3}) {
    for (uint64_t seed : {uint64_t{42}, uint64_t{7}}) {
      for (const uint32_t n : {1000u, total / 2}) {
        const auto want = reference_sample(total, n, seed);
        EXPECT_EQ(sampled_rows(total, n, seed), want);
        for (const auto width : widths()) {
          EXPECT_EQ(sample_row_indices(total, n, seed, width), want) << static_cast<int>(width);
          set_worker_limit(1);
          EXPECT_EQ(sample_row_indices(total, n, seed, width), want) << static_cast<int>(width);
          set_worker_limit(0);
        }
      }
    }
  }
}

}  // namespace
}  // namespace tvx::transform
