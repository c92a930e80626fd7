// Sample's choice of rows, apart from the batch it is taken from.
#pragma once
#include <cstdint>
#include <vector>

#include "base/rng.hpp"

namespace tvx::transform {

// Below this many rows Sample draws on the calling thread alone: waking the worker pool costs
// more than the keystream it would make.
constexpr int64_t kSamplePoolMinRows = int64_t{1} << 21;

// The rows Sample keeps of `total` rows (0 < n < total <= kMaxRows32) for `seed`, in increasing
// order. `width` is the keystream's vector width: the same rows at either.
std::vector<uint32_t> sample_row_indices(int64_t total, int64_t n, uint64_t seed, VectorWidth width);

}  // namespace tvx::transform
