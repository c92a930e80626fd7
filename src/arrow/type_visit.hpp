// Typed dispatch over the type families of types.hpp. Each visitor calls its callable once with
// a value of the C type that stores the family's values (`f(T{})`), so a loop written inside
// the callable is compiled for each type: dispatch once per column, never per row.
#pragma once
#include <cstdint>
#include <string>

#include "arrow/types.hpp"
#include "base/panic.hpp"

namespace tvx::arrow {

// The eight integer types (is_integer).
template <class F>
decltype(auto) visit_integer(TypeId id, F&& f) {
  switch (id) {
    case TypeId::Int8: return f(int8_t{});
    case TypeId::Int16: return f(int16_t{});
    case TypeId::Int32: return f(int32_t{});
    case TypeId::Int64: return f(int64_t{});
    case TypeId::UInt8: return f(uint8_t{});
    case TypeId::UInt16: return f(uint16_t{});
    case TypeId::UInt32: return f(uint32_t{});
    case TypeId::UInt64: return f(uint64_t{});
    default: panic(std::string("visit_integer: not an integer type: ") + type_id_name(id));
  }
}

// The integers, Float32 and Float64 (is_numeric).
template <class F>
decltype(auto) visit_numeric(TypeId id, F&& f) {
  switch (id) {
    case TypeId::Float32: return f(float{});
    case TypeId::Float64: return f(double{});
    default: return visit_integer(id, f);
  }
}

// Widths of a machine word: 8, 16, 32 or 64 bits.
constexpr bool is_word_width(int bits) { return bits == 8 || bits == 16 || bits == 32 || bits == 64; }

// Unsigned words of 8, 16, 32 or 64 bits (is_word_width): moving fixed-width values whatever
// they mean.
template <class F>
decltype(auto) visit_width(int bits, F&& f) {
  switch (bits) {
    case 8: return f(uint8_t{});
    case 16: return f(uint16_t{});
    case 32: return f(uint32_t{});
    case 64: return f(uint64_t{});
    default: panic("visit_width: not a word width: " + std::to_string(bits));
  }
}

}  // namespace tvx::arrow
