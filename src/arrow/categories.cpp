#include "arrow/categories.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "arrow/number_text.hpp"
#include "arrow/time_text.hpp"
#include "arrow/type_visit.hpp"
#include "base/parallel.hpp"

namespace tvx::arrow {

namespace {

// Rows per chunk of the worker pool: a long column is read in fixed chunks, each with codes
// of its own, joined in chunk order.
constexpr int64_t kCategoryChunkRows = 16384;
// A long column whose first kProbeRows rows hold more than kManyProbeTexts distinct texts is
// read in one pass instead: joining the many texts of every chunk would cost more than reading
// the chunks side by side saves.
constexpr int64_t kProbeRows = 4096;
constexpr std::size_t kManyProbeTexts = 512;
// Dictionaries of up to this many entries are read on the worker pool (a flag per entry for
// each chunk of rows); larger ones in one pass.
constexpr std::size_t kChunkedDictionaryEntries = 4096;

// Whether n bytes at p and q are equal (a short text compared inline, a long one by memcmp).
bool same_bytes(const char* p, const char* q, std::size_t n) {
  if (n > 16) return std::memcmp(p, q, n) == 0;
  for (std::size_t k = 0; k < n; ++k)
    if (p[k] != q[k]) return false;
  return true;
}

// Codes by text: the one place a text becomes a code. While the texts are few, a text is first
// looked for in a small memo of texts met before (one slot per cheap hash of its size and end
// bytes); then in the index by hash. Both view the reader's own copies of the texts (a deque
// keeps them in place), which move to `labels` when the reading is done.
class TextCodes {
 public:
  explicit TextCodes(std::vector<std::string>& labels) : labels_(labels) {}
  ~TextCodes() {
    labels_.reserve(texts_.size());
    for (auto& t : texts_) labels_.push_back(std::move(t));
  }

  std::int32_t code_of(std::string_view text) { return code_of(text, [&] { return std::string(text); }); }
  std::int32_t code_of(std::string&& text) {
    const std::string_view view(text);
    return code_of(view, [&] { return std::move(text); });
  }

 private:
  template <class Copy>
  std::int32_t code_of(std::string_view text, Copy&& copy) {
    if (texts_.size() > kMemoTexts) return find_or_add(text, copy).second;
    Memo& memo = memo_[memo_slot(text)];
    if (memo.code >= 0 && memo.size == text.size() && same_bytes(memo.text, text.data(), text.size()))
      return memo.code;
    const auto [own, code] = find_or_add(text, copy);
    memo = Memo{own.data(), text.size(), code};
    return code;
  }

  // The reader's own copy of the text and its code.
  template <class Copy>
  std::pair<std::string_view, std::int32_t> find_or_add(std::string_view text, Copy& copy) {
    if (auto it = index_.find(text); it != index_.end()) return *it;
    const auto code = static_cast<std::int32_t>(texts_.size());
    texts_.push_back(copy());
    return *index_.emplace(std::string_view(texts_.back()), code).first;
  }

  struct Memo {
    const char* text = nullptr;  // the reader's own copy
    std::size_t size = 0;
    std::int32_t code = -1;  // -1: an empty slot
  };
  static constexpr std::size_t kMemoSlots = 64;
  static constexpr std::size_t kMemoTexts = 4 * kMemoSlots;  // past these the memo is left alone
  static std::size_t memo_slot(std::string_view t) {
    const std::size_t n = t.size();
    if (n == 0) return 0;
    const auto first = static_cast<unsigned char>(t[0]), last = static_cast<unsigned char>(t[n - 1]);
    return (n * 13 + first * 7 + last) % kMemoSlots;
  }

  std::vector<std::string>& labels_;
  std::array<Memo, kMemoSlots> memo_{};
  std::deque<std::string> texts_;
  std::unordered_map<std::string_view, std::int32_t> index_;
};

// Strings with offsets of type Off (Utf8, LargeUtf8), rows [begin, end), read from their
// buffers, the validity bitmap only when the column has nulls: one lookup per run of equal texts.
template <class Off>
void offset_string_codes(const ArrayData& a, int64_t begin, int64_t end, std::int32_t* row_codes,
                         std::vector<std::string>& labels) {
  TextCodes codes(labels);
  if (begin == end) return;
  const std::uint8_t* offsets = a.buffers[1].data + a.offset * static_cast<int64_t>(sizeof(Off));
  const char* bytes = reinterpret_cast<const char*>(a.buffers[2].data);
  const bool all_valid = a.null_count == 0 || a.buffers[0].data == nullptr;
  const std::uint8_t* bits = all_valid ? nullptr : a.buffers[0].data;
  const char* last = nullptr;
  std::size_t last_size = 0;
  std::int32_t last_code = CategoryCodes::kNull;
  Off from;
  std::memcpy(&from, offsets + begin * static_cast<int64_t>(sizeof(Off)), sizeof(Off));
  for (int64_t i = begin; i < end; ++i) {
    Off to;
    std::memcpy(&to, offsets + (i + 1) * static_cast<int64_t>(sizeof(Off)), sizeof(Off));
    const Off start = from;
    from = to;
    if (bits) {
      const int64_t j = a.offset + i;
      if (!((bits[j >> 3] >> (j & 7)) & 1)) {
        row_codes[i] = CategoryCodes::kNull;
        continue;
      }
    }
    const auto size = static_cast<std::size_t>(to - start);
    const char* text = size ? bytes + start : nullptr;
    if (last_code == CategoryCodes::kNull || size != last_size || !same_bytes(text, last, size)) {
      last_code = codes.code_of(std::string_view(text, size));
      last = text;
      last_size = size;
    }
    row_codes[i] = last_code;
  }
}

// Strings of any layout, rows [begin, end): one lookup per run of equal texts.
void string_codes(const ArrayData& a, int64_t begin, int64_t end, std::int32_t* row_codes,
                  std::vector<std::string>& labels) {
  TextCodes codes(labels);
  std::string_view last;
  std::int32_t last_code = CategoryCodes::kNull;
  for (int64_t i = begin; i < end; ++i) {
    if (!a.is_valid(i)) {
      row_codes[i] = CategoryCodes::kNull;
      continue;
    }
    std::string_view t = a.string_at(i);
    if (last_code == CategoryCodes::kNull || t != last) {
      last_code = codes.code_of(t);
      last = t;
    }
    row_codes[i] = last_code;
  }
}

// String dictionaries: each dictionary entry a row uses is looked up once (entries with
// equal texts share a code); the codes of an ordered dictionary follow its entries' order. A long column over a small dictionary is read on the worker pool:
// the entries each fixed chunk of rows uses are flagged, the entries get their codes in order
// of first use (a chunk that uses an entry not yet coded is read row by row, in chunk order),
// then each chunk writes its rows' codes.
void dictionary_codes(const ArrayData& a, CategoryCodes& out) {
  const ArrayData& dict = *a.dictionary;
  constexpr std::int32_t kUnseen = -2;
  const auto entries = static_cast<std::size_t>(dict.length);
  std::vector<std::int32_t> by_entry(entries, kUnseen);
  TextCodes codes(out.labels);
  auto entry_code = [&](std::size_t k) {
    std::int32_t& e = by_entry[k];
    if (e == kUnseen) {
      const auto at = static_cast<int64_t>(k);
      e = dict.is_valid(at) ? codes.code_of(dict.string_at(at)) : CategoryCodes::kNull;
    }
    return e;
  };
  visit_integer(a.type.dict_index->id, [&](auto tag) {
    using Index = decltype(tag);
    // (indexes were checked against the dictionary's length on import)
    auto entry_at = [&](std::size_t i) { return static_cast<std::size_t>(a.value<Index>(static_cast<int64_t>(i))); };
    auto valid = [&](std::size_t i) { return a.is_valid(static_cast<int64_t>(i)); };
    const auto n = static_cast<std::size_t>(a.length);
    if (a.type.dict_ordered) {
      // An ordered dictionary: the entries the rows use, coded in the dictionary's order.
      std::vector<std::uint8_t> used(entries, 0);
      for (std::size_t i = 0; i < n; ++i)
        if (valid(i)) used[entry_at(i)] = 1;
      for (std::size_t k = 0; k < entries; ++k)
        if (used[k]) entry_code(k);
      for (std::size_t i = 0; i < n; ++i) out.codes[i] = valid(i) ? by_entry[entry_at(i)] : CategoryCodes::kNull;
      return;
    }
    if (a.length <= kCategoryChunkRows || entries > kChunkedDictionaryEntries) {
      for (std::size_t i = 0; i < n; ++i) out.codes[i] = valid(i) ? entry_code(entry_at(i)) : CategoryCodes::kNull;
      return;
    }
    const auto grain = static_cast<std::size_t>(kCategoryChunkRows);
    const std::size_t n_chunks = (n + grain - 1) / grain;
    std::vector<std::uint8_t> used(n_chunks * entries, 0);  // per chunk, a flag per entry
    parallel_for(n, grain, [&](std::size_t begin, std::size_t end) {
      std::uint8_t* mine = used.data() + begin / grain * entries;
      for (std::size_t i = begin; i < end; ++i)
        if (valid(i)) mine[entry_at(i)] = 1;
    });
    for (std::size_t k = 0; k < n_chunks; ++k) {
      const std::uint8_t* mine = used.data() + k * entries;
      bool fresh = false;
      for (std::size_t e = 0; e < entries && !fresh; ++e) fresh = mine[e] && by_entry[e] == kUnseen;
      if (!fresh) continue;
      for (std::size_t i = k * grain; i < std::min(n, (k + 1) * grain); ++i)
        if (valid(i)) entry_code(entry_at(i));
    }
    parallel_for(n, grain, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) out.codes[i] = valid(i) ? by_entry[entry_at(i)] : CategoryCodes::kNull;
    });
  });
}

// The unsigned word of a value's size: the key of its bit pattern.
template <class T>
using word_of = std::conditional_t<
    sizeof(T) == 1, uint8_t,
    std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;

// Fixed-width values, rows [begin, end): keyed by their bits, each distinct value turned into
// its text once.
template <class T, class Key, class Text>
void value_codes(const ArrayData& a, int64_t begin, int64_t end, std::int32_t* row_codes,
                 std::vector<std::string>& labels, Text text_of) {
  std::unordered_map<Key, std::int32_t> by_value;
  TextCodes codes(labels);
  std::string text;
  for (int64_t i = begin; i < end; ++i) {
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
    row_codes[i] = c;
  }
}

// Booleans, rows [begin, end).
void bool_codes(const ArrayData& a, int64_t begin, int64_t end, std::int32_t* row_codes,
                std::vector<std::string>& labels) {
  std::int32_t code[2] = {CategoryCodes::kNull, CategoryCodes::kNull};
  for (int64_t i = begin; i < end; ++i) {
    std::int32_t c = CategoryCodes::kNull;
    if (a.is_valid(i)) {
      const bool b = a.bool_value(i);
      if (code[b] == CategoryCodes::kNull) {
        code[b] = static_cast<std::int32_t>(labels.size());
        labels.emplace_back(b ? "true" : "false");
      }
      c = code[b];
    }
    row_codes[i] = c;
  }
}

// The column read in fixed chunks of rows on the worker pool: `read(begin, end, codes, labels)`
// writes the codes of rows [begin, end) into `codes` (indexed by row) against the chunk's own
// labels in order of first appearance. The chunks' labels are joined in chunk order, so the
// labels and codes are those of one pass in row order, whatever the thread count. A short
// column, or one of many distinct texts, is read in one pass.
template <class Read>
void chunked_codes(int64_t length, CategoryCodes& out, Read&& read) {
  std::int32_t* row_codes = out.codes.data();
  if (length <= kCategoryChunkRows) {
    read(int64_t{0}, length, row_codes, out.labels);
    return;
  }
  {
    std::vector<std::string> first_texts;  // of the first rows; their codes are written again below
    read(int64_t{0}, kProbeRows, row_codes, first_texts);
    if (first_texts.size() > kManyProbeTexts) {
      read(int64_t{0}, length, row_codes, out.labels);
      return;
    }
  }
  const auto n = static_cast<std::size_t>(length);
  const std::size_t grain = static_cast<std::size_t>(kCategoryChunkRows);
  const std::size_t n_chunks = (n + grain - 1) / grain;
  std::vector<std::vector<std::string>> chunk_labels(n_chunks);
  parallel_for(n, grain, [&](std::size_t begin, std::size_t end) {
    read(static_cast<int64_t>(begin), static_cast<int64_t>(end), row_codes, chunk_labels[begin / grain]);
  });
  // Each chunk's codes as codes of the joined labels; the first chunk's are already.
  std::vector<std::vector<std::int32_t>> remap(n_chunks);
  {
    TextCodes joined(out.labels);
    for (std::size_t k = 0; k < n_chunks; ++k) {
      bool same = true;
      for (std::size_t j = 0; j < chunk_labels[k].size(); ++j) {
        const std::int32_t code = joined.code_of(std::move(chunk_labels[k][j]));
        remap[k].push_back(code);
        same = same && code == static_cast<std::int32_t>(j);
      }
      if (same) remap[k].clear();
      chunk_labels[k] = {};
    }
  }
  parallel_for(n, grain, [&](std::size_t begin, std::size_t end) {
    const std::vector<std::int32_t>& to = remap[begin / grain];
    if (to.empty()) return;
    for (std::size_t i = begin; i < end; ++i)
      if (row_codes[i] != CategoryCodes::kNull) row_codes[i] = to[static_cast<std::size_t>(row_codes[i])];
  });
}

// The labels of a calendar-time column read with the decimal text of each stored count: each
// becomes the time text of its instant, at the grain the finest of them needs (a count beyond
// the calendar keeps its decimal text, which no time text equals).
void time_labels(const DataType& type, std::vector<std::string>& labels) {
  std::vector<std::optional<Instant>> at(labels.size());
  TimeGrain grain = TimeGrain::Year;
  for (std::size_t k = 0; k < labels.size(); ++k) {
    std::int64_t count = 0;
    const std::string& l = labels[k];
    if (std::from_chars(l.data(), l.data() + l.size(), count).ec != std::errc())
      panic("category_codes_of: a count read back from its own text");
    at[k] = instant_of(type, count);
    if (at[k]) grain = finer(grain, grain_of(*at[k]));
  }
  for (std::size_t k = 0; k < labels.size(); ++k)
    if (at[k])
      if (auto text = time_text(*at[k], grain)) labels[k] = std::move(*text);
}

// The categories of numbers and times in ascending order of their values (NaN last; values of
// one text, or equal ones, keep their order of first appearance): each label's value is read at
// the first row of its code, and the codes are numbered again when the order changes.
template <class T>
void ascending_by_value(const ArrayData& a, CategoryCodes& out) {
  const std::size_t n_labels = out.labels.size();
  if (n_labels < 2) return;
  constexpr std::size_t kUnseen = static_cast<std::size_t>(-1);
  std::vector<std::size_t> first_row(n_labels, kUnseen);
  for (std::size_t i = 0, found = 0; i < out.size() && found < n_labels; ++i) {
    const std::int32_t c = out.codes[i];
    if (c == CategoryCodes::kNull || first_row[static_cast<std::size_t>(c)] != kUnseen) continue;
    first_row[static_cast<std::size_t>(c)] = i;
    ++found;
  }
  std::vector<T> value(n_labels);
  for (std::size_t k = 0; k < n_labels; ++k) value[k] = a.value<T>(static_cast<int64_t>(first_row[k]));
  std::vector<std::int32_t> order(n_labels);
  for (std::size_t k = 0; k < n_labels; ++k) order[k] = static_cast<std::int32_t>(k);
  auto before = [&](std::int32_t p, std::int32_t q) {
    const T x = value[static_cast<std::size_t>(p)], y = value[static_cast<std::size_t>(q)];
    if constexpr (std::is_floating_point_v<T>) {
      if (std::isnan(x) || std::isnan(y)) return !std::isnan(x) && std::isnan(y);
    }
    return x < y;
  };
  if (std::is_sorted(order.begin(), order.end(), before)) return;
  std::stable_sort(order.begin(), order.end(), before);
  std::vector<std::int32_t> renumber(n_labels);
  std::vector<std::string> labels(n_labels);
  for (std::size_t k = 0; k < n_labels; ++k) {
    renumber[static_cast<std::size_t>(order[k])] = static_cast<std::int32_t>(k);
    labels[k] = std::move(out.labels[static_cast<std::size_t>(order[k])]);
  }
  out.labels = std::move(labels);
  std::int32_t* codes = out.codes.data();
  parallel_for(out.size(), static_cast<std::size_t>(kCategoryChunkRows), [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      if (codes[i] != CategoryCodes::kNull) codes[i] = renumber[static_cast<std::size_t>(codes[i])];
  });
}

}  // namespace

CategoryCodes category_codes_of(const ArrayData& a) {
  using Labels = std::vector<std::string>;
  CategoryCodes out;
  out.codes.resize(static_cast<std::size_t>(a.length));
  if (is_calendar_time(a.type.id)) {
    auto read = [&](auto tag) {
      using T = decltype(tag);
      chunked_codes(a.length, out, [&](int64_t begin, int64_t end, std::int32_t* codes, Labels& labels) {
        value_codes<T, word_of<T>>(a, begin, end, codes, labels, value_text_of<T>);
      });
      ascending_by_value<T>(a, out);
    };
    if (fixed_bit_width(a.type) == 32)
      read(std::int32_t{});
    else
      read(std::int64_t{});
    time_labels(a.type, out.labels);
    return out;
  }
  if (is_numeric(a.type.id)) {
    visit_numeric(a.type.id, [&](auto tag) {
      using T = decltype(tag);
      chunked_codes(a.length, out, [&](int64_t begin, int64_t end, std::int32_t* codes, Labels& labels) {
        value_codes<T, word_of<T>>(a, begin, end, codes, labels, value_text_of<T>);
      });
      ascending_by_value<T>(a, out);
    });
    return out;
  }
  auto read_with = [&](auto reader) {
    chunked_codes(a.length, out, [&](int64_t begin, int64_t end, std::int32_t* codes, Labels& labels) {
      reader(a, begin, end, codes, labels);
    });
  };
  switch (a.type.id) {
    case TypeId::Utf8: read_with(&offset_string_codes<int32_t>); break;
    case TypeId::LargeUtf8: read_with(&offset_string_codes<int64_t>); break;
    case TypeId::Utf8View: read_with(&string_codes); break;
    case TypeId::Dictionary:
      if (!is_string_dictionary(a.type)) panic("category_codes_of: dictionary over non-strings");
      dictionary_codes(a, out);
      break;
    case TypeId::Boolean: read_with(&bool_codes); break;
    default: panic("category_codes_of: type without value text: " + type_text(a.type));
  }
  return out;
}

namespace {

// The columns read as categories under the thread's open memo: a few at most (a chart names a
// handful of category columns), the one read longest ago making room for a new one.
struct MemoEntry {
  const ArrayData* column;
  std::weak_ptr<const ArrayData> alive;
  CategoryCodes codes;
};
constexpr std::size_t kMemoColumns = 8;
thread_local std::vector<MemoEntry>* open_memo = nullptr;

}  // namespace

CategoryMemo::CategoryMemo() : open_(open_memo == nullptr) {
  if (open_) open_memo = new std::vector<MemoEntry>();
}

CategoryMemo::~CategoryMemo() {
  if (!open_) return;
  delete open_memo;
  open_memo = nullptr;
}

CategoryCodes category_codes_of_column(const ArrayRef& column) {
  std::vector<MemoEntry>* memo = open_memo;
  if (!memo) return category_codes_of(*column);
  // The same column: the same object, alive, of the same owner (a column freed since is expired,
  // so another at its address is never taken for it).
  for (auto it = memo->begin(); it != memo->end(); ++it)
    if (it->column == column.get() && !it->alive.expired() && !it->alive.owner_before(column) &&
        !column.owner_before(it->alive)) {
      // (the one read last is the last to make room)
      std::rotate(it, it + 1, memo->end());
      return memo->back().codes;
    }
  CategoryCodes codes = category_codes_of(*column);
  if (memo->size() == kMemoColumns) memo->erase(memo->begin());
  memo->push_back(MemoEntry{column.get(), column, codes});
  return codes;
}

Result<CategoryCodes, ColumnError> column_as_category_codes(const RecordBatch& batch, std::string_view name) {
  TVX_TRY_ASSIGN(ArrayRef col, find_column(batch, name));
  if (col->type.id == TypeId::Null) {  // a column of nulls: no labels
    CategoryCodes out;
    out.codes.assign(static_cast<std::size_t>(col->length), CategoryCodes::kNull);
    return out;
  }
  if (!has_value_text(col->type))
    return err(ColumnError{ColumnError::UnsupportedDtype, std::string(name),
                           type_text(col->type) + category_cast_hint(col->type)});
  return category_codes_of_column(col);
}

}  // namespace tvx::arrow
