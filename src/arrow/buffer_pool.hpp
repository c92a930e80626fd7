// Output buffers of the column kernels (batch row takes, the transform kernels). Large buffers
// (a column of millions of rows) are recycled: a released one is kept (a few, bounded in total
// size) and handed out again, so a chain run repeatedly does not map, fault in and unmap fresh
// memory for every column. The memory is uninitialised; the caller writes every byte it exposes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "arrow/array.hpp"

namespace tvx::arrow {

// At least `bytes` bytes (one when 0), never null, aligned for any column value type.
std::shared_ptr<uint8_t> acquire_buffer(size_t bytes);

// An Arrow buffer over memory from acquire_buffer.
inline Buffer as_arrow_buffer(const std::shared_ptr<uint8_t>& mem) {
  Buffer b;
  b.data = mem.get();
  b.owner = std::shared_ptr<const void>(mem, mem.get());
  return b;
}

}  // namespace tvx::arrow
