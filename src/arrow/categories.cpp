#include "arrow/categories.hpp"

#include <bit>
#include <cstring>
#include <deque>
#include <type_traits>
#include <unordered_map>

#include "arrow/number_text.hpp"
#include "arrow/type_visit.hpp"

namespace tvx::arrow {

namespace {

// Codes by text: the one place a text becomes a code. The index views its own copies of the
// texts (a deque keeps them in place); they move to `labels` when the reading is done.
class TextCodes {
 public:
  explicit TextCodes(CategoryCodes& out) : out_(out) {}
  ~TextCodes() {
    out_.labels.reserve(texts_.size());
    for (auto& t : texts_) out_.labels.push_back(std::move(t));
  }

  std::int32_t code_of(std::string_view text) {
    if (auto it = index_.find(text); it != index_.end()) return it->second;
    const auto code = static_cast<std::int32_t>(texts_.size());
    texts_.emplace_back(text);
    index_.emplace(std::string_view(texts_.back()), code);
    return code;
  }

 private:
  CategoryCodes& out_;
  std::deque<std::string> texts_;
  std::unordered_map<std::string_view, std::int32_t> index_;
};

// Whether n bytes at p and q are equal (a short text compared inline, a long one by memcmp).
bool same_bytes(const char* p, const char* q, std::size_t n) {
  if (n > 16) return std::memcmp(p, q, n) == 0;
  for (std::size_t k = 0; k < n; ++k)
    if (p[k] != q[k]) return false;
  return true;
}

// Strings with offsets of type Off (Utf8, LargeUtf8) read from their buffers, the validity
// bitmap only when the column has nulls: one lookup per run of equal texts.
template <class Off>
void offset_string_codes(const ArrayData& a, CategoryCodes& out) {
  TextCodes codes(out);
  if (a.length == 0) return;
  const std::uint8_t* offsets = a.buffers[1].data + a.offset * static_cast<int64_t>(sizeof(Off));
  const char* bytes = reinterpret_cast<const char*>(a.buffers[2].data);
  const bool all_valid = a.null_count == 0 || a.buffers[0].data == nullptr;
  const std::uint8_t* bits = all_valid ? nullptr : a.buffers[0].data;
  std::int32_t* row_codes = out.codes.data();
  const char* last = nullptr;
  std::size_t last_size = 0;
  std::int32_t last_code = CategoryCodes::kNull;
  Off from;
  std::memcpy(&from, offsets, sizeof(Off));
  for (int64_t i = 0; i < a.length; ++i) {
    Off to;
    std::memcpy(&to, offsets + (i + 1) * static_cast<int64_t>(sizeof(Off)), sizeof(Off));
    const Off begin = from;
    from = to;
    if (bits) {
      const int64_t j = a.offset + i;
      if (!((bits[j >> 3] >> (j & 7)) & 1)) {
        row_codes[i] = CategoryCodes::kNull;
        continue;
      }
    }
    const auto size = static_cast<std::size_t>(to - begin);
    const char* text = size ? bytes + begin : nullptr;
    if (last_code == CategoryCodes::kNull || size != last_size || !same_bytes(text, last, size)) {
      last_code = codes.code_of(std::string_view(text, size));
      last = text;
      last_size = size;
    }
    row_codes[i] = last_code;
  }
}

// Strings of any layout: one lookup per run of equal texts.
void string_codes(const ArrayData& a, CategoryCodes& out) {
  TextCodes codes(out);
  std::string_view last;
  std::int32_t last_code = CategoryCodes::kNull;
  for (int64_t i = 0; i < a.length; ++i) {
    if (!a.is_valid(i)) {
      out.codes[static_cast<std::size_t>(i)] = CategoryCodes::kNull;
      continue;
    }
    std::string_view t = a.string_at(i);
    if (last_code == CategoryCodes::kNull || t != last) {
      last_code = codes.code_of(t);
      last = t;
    }
    out.codes[static_cast<std::size_t>(i)] = last_code;
  }
}

// String dictionaries: each dictionary entry a row uses is looked up once (entries with
// equal texts share a code).
void dictionary_codes(const ArrayData& a, CategoryCodes& out) {
  const ArrayData& dict = *a.dictionary;
  constexpr std::int32_t kUnseen = -2;
  std::vector<std::int32_t> by_entry(static_cast<std::size_t>(dict.length), kUnseen);
  TextCodes codes(out);
  for (int64_t i = 0; i < a.length; ++i) {
    std::int32_t c = CategoryCodes::kNull;
    if (a.is_valid(i)) {
      const int64_t k = a.dict_index_at(i);
      std::int32_t& e = by_entry[static_cast<std::size_t>(k)];
      if (e == kUnseen) e = dict.is_valid(k) ? codes.code_of(dict.string_at(k)) : CategoryCodes::kNull;
      c = e;
    }
    out.codes[static_cast<std::size_t>(i)] = c;
  }
}

// The unsigned word of a value's size: the key of its bit pattern.
template <class T>
using word_of = std::conditional_t<
    sizeof(T) == 1, uint8_t,
    std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;

// Fixed-width values: keyed by their bits, each distinct value turned into its text once.
template <class T, class Key, class Text>
void value_codes(const ArrayData& a, CategoryCodes& out, Text text_of) {
  std::unordered_map<Key, std::int32_t> by_value;
  TextCodes codes(out);
  std::string text;
  for (int64_t i = 0; i < a.length; ++i) {
    std::int32_t c = CategoryCodes::kNull;
    if (a.is_valid(i)) {
      const T v = a.value<T>(i);
      Key key;
      std::memcpy(&key, &v, sizeof(T));
      auto [it, fresh] = by_value.try_emplace(key, 0);
      if (fresh) {
        text = text_of(v);
        it->second = codes.code_of(text);
      }
      c = it->second;
    }
    out.codes[static_cast<std::size_t>(i)] = c;
  }
}

}  // namespace

CategoryCodes category_codes_of(const ArrayData& a) {
  CategoryCodes out;
  out.codes.resize(static_cast<std::size_t>(a.length));
  if (is_numeric(a.type.id)) {
    visit_numeric(a.type.id, [&](auto tag) {
      using T = decltype(tag);
      value_codes<T, word_of<T>>(a, out, value_text_of<T>);
    });
    return out;
  }
  switch (a.type.id) {
    case TypeId::Utf8: offset_string_codes<int32_t>(a, out); break;
    case TypeId::LargeUtf8: offset_string_codes<int64_t>(a, out); break;
    case TypeId::Utf8View: string_codes(a, out); break;
    case TypeId::Dictionary:
      if (!is_string_dictionary(a.type)) panic("category_codes_of: dictionary over non-strings");
      dictionary_codes(a, out);
      break;
    case TypeId::Boolean: {
      std::int32_t code[2] = {CategoryCodes::kNull, CategoryCodes::kNull};
      for (int64_t i = 0; i < a.length; ++i) {
        std::int32_t c = CategoryCodes::kNull;
        if (a.is_valid(i)) {
          const bool b = a.bool_value(i);
          if (code[b] == CategoryCodes::kNull) {
            code[b] = static_cast<std::int32_t>(out.labels.size());
            out.labels.emplace_back(b ? "true" : "false");
          }
          c = code[b];
        }
        out.codes[static_cast<std::size_t>(i)] = c;
      }
      break;
    }
    default: panic("category_codes_of: type without value text: " + type_text(a.type));
  }
  return out;
}

Result<CategoryCodes, ColumnError> column_as_category_codes(const RecordBatch& batch, std::string_view name) {
  TVX_TRY_ASSIGN(ArrayRef col, find_column(batch, name));
  if (!has_value_text(col->type))
    return err(ColumnError{ColumnError::UnsupportedDtype, std::string(name),
                           type_text(col->type) + " (cannot convert to ordinal category string)"});
  return category_codes_of(*col);
}

}  // namespace tvx::arrow
