// Sample: a seeded random subset of n rows, in input order.
#include "transform/relational/sample.hpp"

#include <algorithm>
#include <functional>
#include <memory>

#include "arrow/compute.hpp"
#include "base/panic.hpp"
#include "base/parallel.hpp"
#include "transform/relational/relational.hpp"

namespace tvx::transform {

namespace {

// Keystream blocks (16 words each) made at most at a time, and the blocks of one piece of
// that work on the pool.
constexpr size_t kKeystreamBatchBlocks = size_t{1} << 14;
constexpr size_t kKeystreamGrainBlocks = size_t{1} << 10;
// Draws per piece of the draw buffer's first touch on the pool.
constexpr size_t kTouchGrain = size_t{1} << 18;
// Below this many times n rows, the set of kept positions is dense enough among the rows
// that testing a draw against it is best done without a branch.
constexpr size_t kDenseBelow = 8;

size_t pieces_of(uint64_t count, uint64_t grain) { return static_cast<size_t>((count + grain - 1) / grain); }

}  // namespace

// Fisher-Yates over every row index, from the end: step i (i = total - 1 down to 1) swaps
// positions i and j_i = ChaCha8(seed).below(i + 1), and the first n positions are kept.
//
// The kept set is found by running the steps backwards. Start from the positions {0 .. n-1};
// undo steps n, n + 1, ..., total - 1 in turn: where j_i is in the set, what ends up there came
// from position i, so j_i leaves the set and i joins it (i is above every member then). The
// set left is where the kept indices started, and the index array starts as 0, 1, 2, ...: it
// is the kept rows. The steps below n only reorder the first n positions and are not drawn.
// The draws come from the keystream in the order of the steps (i falling), so they are made
// first into a buffer and then read back upwards; the set is a bitmap of the rows.
std::vector<uint32_t> sample_row_indices(int64_t total, int64_t n, uint64_t seed, VectorWidth width) {
  if (n <= 0 || n >= total) panic("sample_row_indices: n must be in [1, total)");
  const auto key = ChaCha8::key_from_seed(seed);
  const auto steps = static_cast<uint64_t>(total - n);
  // drawn[i - n]: j_i.
  std::unique_ptr<uint32_t[]> drawn(new uint32_t[steps]);

  // below(bound): a widening multiply, drawn again while the low half falls past the
  // acceptance zone (bound << clz(bound)) - 1. A refused word leaves the step where it is (and
  // its draw is written over by the next word's), so the draws of w words write drawn[] at
  // most w places down from where they start.
  const auto lowest = static_cast<uint64_t>(n) + 1;  // bound of step n
  uint64_t bound = static_cast<uint64_t>(total);     // bound of step total - 1
  auto draw = [&](const uint32_t* words, size_t count) {
    uint32_t* const out = drawn.get();  // out[b - lowest]: the draw of the step of bound b
    uint64_t b = bound;
    size_t at = 0;
    while (at < count && b >= lowest) {
      // Bounds of one bit width share the shift of the zone.
      const int shift = __builtin_clz(static_cast<uint32_t>(b));
      const uint64_t width_low = std::max(lowest, uint64_t{1} << (31 - shift));
#if defined(__x86_64__)
      // Two words at a time while both bounds they can meet (b and b - 1) are of this width:
      // the second word's product and zone for b - 1 are the ones for b less the word and
      // less a shift unit, picked by the first word's test with conditional moves. (Written
      // out, because the compiler turns the pick into a branch, mispredicted on a fair coin;
      // the chain from b to b is then one multiply, two compares, a move and two subtracts
      // per two words instead of a multiply, a compare and a subtract per word.)
      const uint32_t unit = uint32_t{1} << shift;
      for (; at + 2 <= count && b > width_low; at += 2) {
        const uint64_t w2 = words[at + 1];
        uint64_t m1 = words[at], m2 = w2, m2_less, b_mid;
        const uint64_t b_first = b;
        auto zone_end = static_cast<uint32_t>(b << shift);
        const uint32_t zone_end_less = zone_end - unit;
        asm("imulq %[b], %[m1]\n\t"
            "imulq %[b], %[m2]\n\t"
            "movq %[m2], %[m2_less]\n\t"
            "subq %[w2], %[m2_less]\n\t"
            "cmpl %[zone_end], %k[m1]\n\t"
            "cmovbq %[m2_less], %[m2]\n\t"
            "cmovbl %[zone_end_less], %[zone_end]\n\t"
            "sbbq $0, %[b]\n\t"
            "movq %[b], %[b_mid]\n\t"
            "cmpl %[zone_end], %k[m2]\n\t"
            "sbbq $0, %[b]"
            : [m1] "+&r"(m1), [m2] "+&r"(m2), [m2_less] "=&r"(m2_less), [b] "+&r"(b),
              [zone_end] "+&r"(zone_end), [b_mid] "=&r"(b_mid)
            : [w2] "r"(w2), [zone_end_less] "r"(zone_end_less)
            : "cc");
        out[b_first - lowest] = static_cast<uint32_t>(m1 >> 32);
        out[b_mid - lowest] = static_cast<uint32_t>(m2 >> 32);
      }
#endif
      for (; at < count && b >= width_low; ++at) {
        const uint64_t m = uint64_t{words[at]} * b;
        out[b - lowest] = static_cast<uint32_t>(m >> 32);
        b -= static_cast<uint32_t>(m) < static_cast<uint32_t>(b << shift) ? 1 : 0;
      }
    }
    bound = b;
  };

  // The keystream in batches, two of them: while the draws read one, the pool makes the next
  // and first touches the part of drawn[] the draws of the next can reach, so that the draws,
  // one long chain, take no page faults. Every step takes a word at least: a batch sized by
  // the steps that must still be drawn never overshoots by more than its last block.
  auto blocks_for = [](uint64_t words) {
    return static_cast<size_t>(std::min<uint64_t>(kKeystreamBatchBlocks, (words + 15) / 16));
  };
  std::unique_ptr<uint32_t[]> current(new uint32_t[16 * blocks_for(steps)]);
  std::unique_ptr<uint32_t[]> next(new uint32_t[16 * blocks_for(steps)]);
  uint64_t next_block = 0;  // the first keystream block not yet made
  uint64_t touched = steps;  // drawn[touched ..) is touched
  const bool pooled = total >= kSamplePoolMinRows;
  // Runs `first` (if any) as chunk 0 beside the pieces that make `blocks` blocks into `into`
  // and touch drawn[] down to `touch_low`.
  auto run = [&](const std::function<void()>& first, uint32_t* into, size_t blocks, uint64_t touch_low) {
    const size_t lead = first ? 1 : 0;
    const size_t makes = pieces_of(blocks, kKeystreamGrainBlocks);
    const uint64_t touch_high = touched;
    const uint64_t touch_count = touch_high > touch_low ? touch_high - touch_low : 0;
    const uint64_t block0 = next_block;
    const size_t chunks = lead + makes + pieces_of(touch_count, kTouchGrain);
    auto piece = [&](size_t c) {
      if (c < lead) {
        first();
      } else if (c < lead + makes) {
        const size_t b0 = (c - lead) * kKeystreamGrainBlocks, b1 = std::min(blocks, b0 + kKeystreamGrainBlocks);
        chacha8_keystream(key, 0, block0 + b0, b1 - b0, into + 16 * b0, width);
      } else {
        const uint64_t hi = touch_high - (c - lead - makes) * kTouchGrain;
        const uint64_t lo = hi - std::min<uint64_t>(kTouchGrain, hi - touch_low);
        std::fill(drawn.get() + lo, drawn.get() + hi, 0u);
      }
    };
    if (pooled) {
      parallel_chunks(chunks, piece);
    } else {
      for (size_t c = 0; c < chunks; ++c) piece(c);
    }
    next_block += blocks;
    touched = std::min(touched, touch_low);
  };
  // The lowest place of drawn[] that draws of `words` words starting now can reach.
  auto reach = [&](uint64_t words) { return bound - lowest + 1 > words ? bound - lowest + 1 - words : 0; };
  size_t current_blocks = 0;
  while (bound >= lowest) {
    if (current_blocks == 0) {
      current_blocks = blocks_for(bound - lowest + 1);
      run(nullptr, current.get(), current_blocks, reach(16 * uint64_t{current_blocks}));
    }
    // The steps left after this batch are at least those left now less its words.
    const uint64_t words = 16 * uint64_t{current_blocks}, left = bound - lowest + 1;
    const size_t next_blocks = left > words ? blocks_for(left - words) : 0;
    run([&] { draw(current.get(), words); }, next.get(), next_blocks,
        next_blocks == 0 ? touched : reach(words + 16 * uint64_t{next_blocks}));
    current.swap(next);
    current_blocks = next_blocks;
  }

  // The steps undone upwards. While i < kDenseBelow * n, j_i is in the set often (the set is
  // n of the i positions below i): the step is undone without a branch on it, the bitmap word
  // of i carried in a register while i crosses it (a j_i in that same word read there). Above,
  // j_i is seldom in the set, and only then is the bitmap written.
  const auto rows = static_cast<size_t>(total);
  const auto first = static_cast<size_t>(n);
  std::vector<uint64_t> kept((rows + 63) / 64, 0);
  for (size_t r = 0; r < first / 64; ++r) kept[r] = ~uint64_t{0};
  if (first % 64 != 0) kept[first / 64] = (uint64_t{1} << (first % 64)) - 1;
  size_t i = first;
  const size_t dense_end = std::min(rows, kDenseBelow * first);
  while (i < dense_end) {
    const size_t w = i / 64, w_end = std::min(dense_end, 64 * w + 64);
    uint64_t here = kept[w];
    for (; i < w_end; ++i) {
      const uint32_t j = drawn[i - first];
      const uint64_t bit = uint64_t{1} << (j % 64);
      uint64_t in;
      if (j / 64 == w) {
        in = here & bit;
        here &= ~in;
      } else {
        uint64_t& word = kept[j / 64];
        in = word & bit;
        word &= ~in;
      }
      here |= (in != 0 ? uint64_t{1} : uint64_t{0}) << (i % 64);
    }
    kept[w] = here;
  }
  for (; i < rows; ++i) {
    const uint32_t j = drawn[i - first];
    const uint64_t word = kept[j / 64], bit = uint64_t{1} << (j % 64);
    if ((word & bit) != 0) {
      kept[j / 64] = word & ~bit;
      kept[i / 64] |= uint64_t{1} << (i % 64);
    }
  }
  drawn.reset();

  std::vector<uint32_t> idx;
  idx.reserve(first);
  for (size_t w = 0; w < kept.size(); ++w)
    for (uint64_t bits = kept[w]; bits != 0; bits &= bits - 1)
      idx.push_back(static_cast<uint32_t>(64 * w + static_cast<size_t>(__builtin_ctzll(bits))));
  if (idx.size() != first) panic("sample_row_indices: kept set lost its size");
  return idx;
}

BatchResult data_sample(const spec::SampleSpec& spec, const arrow::RecordBatch& batch) {
  constexpr std::string_view kernel = "data_sample";
  if (!batch.schema) panic("data_sample: record batch without schema");
  const int64_t total = batch.num_rows;
  if (spec.n >= static_cast<uint64_t>(total)) return batch;
  if (total > kMaxRows32) return err(too_many_rows_message(kernel, total));
  const auto idx = sample_row_indices(total, static_cast<int64_t>(spec.n), spec.seed, native_vector_width());
  auto out = arrow::take_batch_rows(batch, idx, "take failed: ");
  if (!out.ok()) return err("data_sample: " + out.error());
  return std::move(out).value();
}

}  // namespace tvx::transform
