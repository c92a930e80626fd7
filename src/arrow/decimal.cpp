#include "arrow/decimal.hpp"

#include <charconv>
#include <cstring>
#include <string>

namespace tvx::arrow {

namespace {

// 10^k for k = 0 .. 22: every one a double exactly.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The magnitude of a little-endian two's complement integer of `width` bytes, as four 64-bit
// limbs (lowest first), and its sign.
bool magnitude_of(const uint8_t* p, int width, uint64_t (&limbs)[4]) {
  uint8_t bytes[32];
  std::memcpy(bytes, p, static_cast<size_t>(width));
  const bool negative = (bytes[width - 1] & 0x80) != 0;
  std::memset(bytes + width, negative ? 0xFF : 0x00, static_cast<size_t>(32 - width));
  std::memcpy(limbs, bytes, 32);
  if (negative) {
    unsigned carry = 1;
    for (uint64_t& l : limbs) {
      l = ~l + carry;
      carry = carry && l == 0;
    }
  }
  return negative;
}

// Divides the 256-bit number by d in place; the remainder.
uint64_t divide(uint64_t (&limbs)[4], uint64_t d) {
  unsigned __int128 rest = 0;
  for (int k = 3; k >= 0; --k) {
    const unsigned __int128 cur = (rest << 64) | limbs[k];
    limbs[k] = static_cast<uint64_t>(cur / d);
    rest = cur % d;
  }
  return static_cast<uint64_t>(rest);
}

}  // namespace

double decimal_value_at(const ArrayData& a, int64_t i) {
  const int width = a.type.byte_width;
  uint64_t limbs[4];
  const bool negative = magnitude_of(a.buffers[1].data + (a.offset + i) * width, width, limbs);
  const int scale = a.type.scale;
  double v;
  if (limbs[1] == 0 && limbs[2] == 0 && limbs[3] == 0 && limbs[0] < (uint64_t{1} << 53) && scale >= -22 &&
      scale <= 22) {
    // Both operands exact: one correctly rounded division or product.
    const double m = static_cast<double>(limbs[0]);
    v = scale >= 0 ? m / kExactPowers[scale] : m * kExactPowers[-scale];
  } else {
    // The decimal's digits and exponent as text, which from_chars rounds correctly.
    char digits[80];
    int n = 0;
    do {
      uint64_t chunk = divide(limbs, 10000000000000000000ull);  // 19 digits at a time
      const bool more = limbs[0] || limbs[1] || limbs[2] || limbs[3];
      for (int k = 0; k < 19 && (more || chunk != 0); ++k) {
        digits[n++] = static_cast<char>('0' + chunk % 10);
        chunk /= 10;
      }
    } while (limbs[0] || limbs[1] || limbs[2] || limbs[3]);
    if (n == 0) digits[n++] = '0';
    std::string text(digits, static_cast<size_t>(n));
    text.assign(text.rbegin(), text.rend());
    text += 'e';
    text += std::to_string(-scale);
    std::from_chars(text.data(), text.data() + text.size(), v);
  }
  return negative ? -v : v;
}

ArrayRef decimal_as_float64(const ArrayData& a) {
  PrimitiveBuilder<double> b(make_type(TypeId::Float64));
  b.reserve(a.length);
  for (int64_t i = 0; i < a.length; ++i) {
    if (a.is_valid(i))
      b.append(decimal_value_at(a, i));
    else
      b.append_null();
  }
  return b.finish();
}

RecordBatch with_decimals_as_float64(const RecordBatch& batch) {
  if (!batch.schema) return batch;
  bool any = false;
  for (const ArrayRef& c : batch.columns) any = any || is_decimal(c->type.id);
  if (!any) return batch;
  auto schema = std::make_shared<Schema>(*batch.schema);
  RecordBatch out{nullptr, batch.columns, batch.num_rows};
  for (size_t c = 0; c < out.columns.size(); ++c) {
    if (!is_decimal(out.columns[c]->type.id)) continue;
    out.columns[c] = decimal_as_float64(*out.columns[c]);
    schema->fields[c].type = out.columns[c]->type;
  }
  out.schema = std::move(schema);
  return out;
}

}  // namespace tvx::arrow
