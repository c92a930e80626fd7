// The 64-bit row hash that keys unseeded jitter: an early form of XXH3-64 (seed 0, default
// secret). It equals the published XXH3-64 for texts of 17 to 240 bytes; shorter texts take
// the early short-input formulas and longer ones the early long-input loop (each lane adds
// its own input word, blocks and stripes counted from the length itself, the final stripe
// only when the length is not a multiple of 64).
#pragma once
#include <cstdint>
#include <string_view>

namespace tvx::render {

std::uint64_t row_hash(std::string_view text);

// The long-input loop on its own (any length of 64 bytes or more): the early form, or, with
// `published` set, the published one (so that it can be checked against the library).
std::uint64_t row_hash_long(std::string_view text, bool published);

}  // namespace tvx::render
