// The Arrow C Data importer. The fuzz bytes describe a producer: a schema tree (any format
// string, wrong child counts, null pointers, dictionaries, metadata, deep chains) and an array
// for the type the importer made of it (wrong buffer and child counts, negative or oversized
// lengths and offsets, short children, decreasing or negative offsets, views outside their
// buffers, bad union type ids, bad dictionary indices). Buffers are allocated with exactly the
// size their layout needs for the declared length: the C interface carries no buffer sizes, so
// the harness lies about structure and contents, never about sizes, and any read past a buffer
// is the engine's fault. Sometimes the same goes through a C stream instead.
//
// Checked: an array declared impossible (negative length, null count above the length, wrong
// buffer count, ...) is refused; every producer struct is released exactly once, on success
// and on error, with its buffers as they were handed out; an accepted array survives every
// reader of the engine, an export and a second import.
#include <cstdlib>
#include <limits>
#include <memory>

#include "arrow/c_data.hpp"
#include "arrow/columns.hpp"
#include "arrow/compute.hpp"
#include "arrow/group_key.hpp"
#include "expr/expr.hpp"
#include "expr/expr_batch.hpp"
#include "fuzz.hpp"

namespace {

using namespace tvx;
using namespace tvx::arrow;
using fuzz::Bytes;

// Producer structs alive (created and not yet released).
int g_live = 0;
// Set when the generated array holds a fault that every importer must refuse.
bool g_must_refuse = false;

constexpr int kMaxChain = 80;        // deep chains of lists: past the importer's nesting limit
constexpr int kSchemaBudget = 160;   // schema nodes per input
constexpr int64_t kMaxRows = 64;     // rows of one generated array
constexpr size_t kMaxBufferBytes = size_t{1} << 20;

// ---------------------------------------------------------------- schemas

struct SchemaOwn {
  // Owner of what one schema struct points at. new_schema hands out c_str() and data() pointers
  // into these members, so they must be final by then and stay unchanged until release_schema
  // deletes the whole object.
  std::string format, name, metadata;
  std::vector<ArrowSchema*> children;
  ArrowSchema* dictionary = nullptr;
};

// Frees the children before the owner that lists them. A child whose release is already null was
// moved out by the consumer, so just its struct memory is left to delete. Clearing release at the
// end marks this struct as released, which fuzz_one checks.
void release_schema(ArrowSchema* s) {
  auto* o = static_cast<SchemaOwn*>(s->private_data);
  for (ArrowSchema* c : o->children) {
    if (!c) continue;
    if (c->release) c->release(c);
    delete c;
  }
  if (o->dictionary) {
    if (o->dictionary->release) o->dictionary->release(o->dictionary);
    delete o->dictionary;
  }
  delete o;
  s->release = nullptr;
  --g_live;
}

const char* const kLeafFormats[] = {
    "n",      "b",      "c",       "C",     "s",       "S",       "i",       "I",     "l",
    "L",      "e",      "f",       "g",     "z",       "Z",       "u",       "U",     "vz",
    "vu",     "w:1",    "w:5",     "w:16",  "d:10,2",  "d:38,4",  "d:5,1,32", "d:18,3,64",
    "d:40,2,256", "tdD", "tdm",    "tts",   "ttm",     "ttu",     "ttn",     "tss:",  "tsm:",
    "tsu:UTC", "tsn:Europe/Paris", "tDs", "tDm", "tDu", "tDn", "tiM", "tiD", "tin",
};
const char* const kIndexFormats[] = {"c", "C", "s", "S", "i", "I", "l", "L"};

// Turns a filled owner into a live schema struct. Callers set the format, children and dictionary
// first, because the child count and the raw pointers are taken here once; a later push_back could
// move the vector's storage and leave out->children dangling.
void new_schema(ArrowSchema* out, SchemaOwn* o, Bytes& b) {
  ++g_live;
  o->name = b.text(3);
  out->format = o->format.c_str();
  out->name = o->name.c_str();
  out->metadata = nullptr;
  if (b.one_in(8)) {  // well-formed metadata: count, then (length, bytes) for keys and values
    auto put32 = [&](int32_t v) { o->metadata.append(reinterpret_cast<const char*>(&v), 4); };
    const int32_t pairs = static_cast<int32_t>(b.below(3));
    put32(pairs);
    for (int32_t k = 0; k < 2 * pairs; ++k) {
      std::string t = b.text(6);
      put32(static_cast<int32_t>(t.size()));
      o->metadata += t;
    }
    // Taken last, since the appends above may move the string's storage. With two pairs the text
    // is a count of 2 followed by four length-prefixed strings, key and value in turn.
    out->metadata = o->metadata.data();
  }
  out->flags = static_cast<int64_t>(b.below(8));
  out->n_children = static_cast<int64_t>(o->children.size());
  out->children = o->children.empty() ? nullptr : o->children.data();
  out->dictionary = o->dictionary;
  out->release = release_schema;
  out->private_data = o;
}

// budget is shared by reference over the whole tree, so one wide branch leaves less for its
// siblings. chain counts the list levels still to be forced before the random choice resumes.
void gen_schema(Bytes& b, ArrowSchema* out, int depth, int& budget, int chain = 0);

ArrowSchema* child_schema(Bytes& b, int depth, int& budget, const char* format = nullptr) {
  auto* c = new ArrowSchema{};
  if (format) {
    auto* o = new SchemaOwn;
    o->format = format;
    new_schema(c, o, b);
  } else {
    gen_schema(b, c, depth + 1, budget);
  }
  return c;
}

void gen_schema(Bytes& b, ArrowSchema* out, int depth, int& budget, int chain) {
  --budget;
  auto* o = new SchemaOwn;
  // Once the budget is spent or depth reaches 84, each kind falls to the leaf branch, which ends
  // the recursion. The chain branch is tested first and ignores this limit, so a chain of 79 lists
  // is built even with no budget left.
  const bool can_nest = budget > 0 && depth < kMaxChain + 4;
  const unsigned kind = static_cast<unsigned>(b.below(64));
  if (chain > 0) {
    o->format = "+l";
    auto* c = new ArrowSchema{};
    gen_schema(b, c, depth + 1, budget, chain - 1);
    o->children.push_back(c);
  } else if (kind < 34 || !can_nest) {
    o->format = kLeafFormats[b.below(std::size(kLeafFormats))];
    if (b.one_in(6)) {
      o->format = kIndexFormats[b.below(std::size(kIndexFormats))];
      if (can_nest) o->dictionary = child_schema(b, depth, budget);
    }
  } else if (kind < 40) {
    o->format = b.one_in(2) ? "+l" : b.one_in(2) ? "+L" : b.one_in(2) ? "+vl" : "+vL";
    o->children.push_back(child_schema(b, depth, budget));
  } else if (kind < 43) {
    o->format = "+w:" + std::to_string(b.below(5));
    o->children.push_back(child_schema(b, depth, budget));
  } else if (kind < 50) {
    o->format = "+s";
    for (uint64_t k = b.below(4); k > 0; --k) o->children.push_back(child_schema(b, depth, budget));
  } else if (kind < 53) {
    o->format = "+m";
    // The entries struct is built by hand, so a map starts from its required shape: one struct
    // child with a key and a value. Those two sit two levels below the map, hence depth + 1 here
    // and one more in child_schema.
    auto* entries = new ArrowSchema{};
    auto* eo = new SchemaOwn;
    eo->format = "+s";
    eo->children.push_back(child_schema(b, depth + 1, budget));
    eo->children.push_back(child_schema(b, depth + 1, budget));
    new_schema(entries, eo, b);
    o->children.push_back(entries);
  } else if (kind < 57) {
    o->format = b.one_in(2) ? "+ud:" : "+us:";
    const uint64_t n = 1 + b.below(3);
    for (uint64_t k = 0; k < n; ++k) {
      if (k) o->format += ',';
      o->format += std::to_string(b.below(8));
      o->children.push_back(child_schema(b, depth, budget));
    }
  } else if (kind < 59) {
    o->format = "+r";
    static const char* const kRunEnds[] = {"s", "i", "l"};
    o->children.push_back(child_schema(b, depth, budget, kRunEnds[b.below(3)]));
    o->children.push_back(child_schema(b, depth, budget));
  } else if (kind < 61) {
    o->format = b.text(8);  // anything, even empty
  } else if (kind < 62) {
    o->format = "+l";
    auto* c = new ArrowSchema{};
    // Draws 0 to 79 further lists under this one; with 79 the chain is 80 lists deep before the
    // next node is chosen freely.
    gen_schema(b, c, depth + 1, budget, static_cast<int>(b.below(kMaxChain)));
    o->children.push_back(c);
  } else {
    o->format = kLeafFormats[b.below(std::size(kLeafFormats))];
  }
  // This has to come before new_schema, which copies the child count. A child taken away was
  // already counted in g_live, so it is released here; dropping it without that would fail the
  // balance checks later.
  if (b.one_in(32)) {  // a child too many or too few, or a null child
    if (!o->children.empty() && b.one_in(2)) {
      ArrowSchema* c = o->children.back();
      o->children.pop_back();
      if (c->release) c->release(c);
      delete c;
    } else {
      o->children.push_back(b.one_in(2) ? nullptr : child_schema(b, depth, budget));
    }
  }
  new_schema(out, o, b);
  if (b.one_in(64)) out->format = nullptr;
}

// ---------------------------------------------------------------- arrays

struct Free {
  void operator()(uint8_t* p) const { std::free(p); }
};

struct ArrayOwn {
  // memory holds what was allocated and must be freed; buffers is what the consumer sees and may
  // hold nulls, some of them put there on purpose. sizes and original run parallel to memory, not
  // to buffers.
  std::vector<std::unique_ptr<uint8_t, Free>> memory;
  std::vector<size_t> sizes;
  std::vector<std::vector<uint8_t>> original;  // what each buffer held when handed out

  // Call once, after the last write to the buffers. release_array compares against this copy by
  // index, so an unsealed array would make it read past the end of original, and a write after
  // sealing would be blamed on the consumer.
  void seal() {
    for (size_t k = 0; k < memory.size(); ++k) original.emplace_back(memory[k].get(), memory[k].get() + sizes[k]);
  }
  std::vector<const void*> buffers;
  std::vector<ArrowArray*> children;
  ArrowArray* dictionary = nullptr;

  // A buffer of exactly n bytes (malloc(0) for none), filled from the fuzz bytes.
  uint8_t* add(Bytes& b, size_t n) {
    auto* p = static_cast<uint8_t*>(std::malloc(n));
    if (!p) std::abort();
    b.fill(p, n);
    memory.emplace_back(p);
    sizes.push_back(n);
    buffers.push_back(p);
    return p;
  }
};

// Compares the buffers with their sealed copies before anything is freed, then releases the
// children the consumer did not move out. Refused arrays come through here too, so a failed import
// is checked for stray writes as well.
void release_array(ArrowArray* a) {
  auto* o = static_cast<ArrayOwn*>(a->private_data);
  for (size_t k = 0; k < o->memory.size(); ++k) {
    const std::vector<uint8_t>& was = o->original[k];
    FUZZ_CHECK(was.empty() || std::memcmp(o->memory[k].get(), was.data(), was.size()) == 0,
               "the consumer wrote into a producer's buffer");
  }
  for (ArrowArray* c : o->children) {
    if (!c) continue;
    if (c->release) c->release(c);
    delete c;
  }
  if (o->dictionary) {
    if (o->dictionary->release) o->dictionary->release(o->dictionary);
    delete o->dictionary;
  }
  delete o;
  a->release = nullptr;
  --g_live;
}

int64_t small_int(Bytes& b) { return static_cast<int16_t>(b.u16()); }

// Offsets: mostly ascending from a small start, sometimes anything in the int16 range.
// Returns the largest offset within [offset, offset + length], the data a valid array uses.
template <class O>
int64_t fill_offsets(Bytes& b, uint8_t* p, int64_t count, int64_t from, int64_t to) {
  // A random value is written without moving cur, so the ascending run continues after it: 3, 5,
  // -200, 9 is possible, with a decrease in the middle. top starts at 0, so negative offsets
  // cannot lead to a negative data size.
  int64_t cur = static_cast<int64_t>(b.below(4)), top = 0;
  for (int64_t k = 0; k < count; ++k) {
    int64_t v = b.one_in(16) ? small_int(b) : (cur += static_cast<int64_t>(b.below(8)));
    O o = static_cast<O>(v);
    std::memcpy(p + k * static_cast<int64_t>(sizeof(O)), &o, sizeof(O));
    if (k >= from && k <= to) top = std::max(top, v);
  }
  return top;
}

void gen_array(Bytes& b, const DataType& t, ArrowArray* out, int64_t want_length = -1);

ArrowArray* child_array(Bytes& b, const DataType& t, int64_t length = -1) {
  auto* c = new ArrowArray{};
  gen_array(b, t, c, length);
  return c;
}

// A length near `want` (the value a valid array needs), sometimes another small one.
int64_t near(Bytes& b, int64_t want) {
  return (want < 0 || b.one_in(6)) ? static_cast<int64_t>(b.below(kMaxRows)) : want;
}

// Works in three steps: pick length, offset and null count; lay out buffers and children for the
// type; then perhaps spoil the header. Buffer sizes follow n = offset + length, because the offset
// skips slots at the front of the same buffers. A dictionary array is laid out as its index type,
// with the values in a separate array.
void gen_array(Bytes& b, const DataType& t, ArrowArray* out, int64_t want_length) {
  ++g_live;
  auto* o = new ArrayOwn;
  const bool is_dict = t.id == TypeId::Dictionary;
  const DataType& s = is_dict ? *t.dict_index : t;
  int64_t length = near(b, want_length);
  int64_t offset = b.one_in(3) ? static_cast<int64_t>(b.below(9)) : 0;
  const int bits = fixed_bit_width(s);
  const int64_t end = offset + length;
  // Widths can come from arbitrary format text, so a few rows may ask for a lot: "w:99999" with 11
  // slots would need 1,099,989 bytes, above the cap of 1,048,576, and becomes an empty array.
  // Fixed-size lists are capped by child rows instead, as nested list sizes multiply.
  const bool big = (bits > 0 && static_cast<uint64_t>(bits) * static_cast<uint64_t>(end) / 8 > kMaxBufferBytes) ||
                   (s.id == TypeId::FixedSizeList && s.list_size > 0 &&
                    static_cast<uint64_t>(end) * static_cast<uint64_t>(s.list_size) > 4096);
  if (big) length = offset = 0;  // a huge width: only an empty array fits in memory
  const int64_t n = offset + length;
  int64_t null_count = b.one_in(4) ? -1 : static_cast<int64_t>(b.below(static_cast<uint64_t>(length) + 1));

  // An absent bitmap means no nulls, yet a positive null_count is kept half of the time to give a
  // contradictory header. When present, the bitmap covers the offset too: 9 slots take 2 bytes.
  auto validity = [&]() {
    if (b.one_in(2)) {
      o->buffers.push_back(nullptr);
      if (null_count > 0 && b.one_in(2)) null_count = 0;
    } else {
      o->add(b, static_cast<size_t>((n + 7) / 8));
    }
  };
  // Drops the buffer added last, so the place of the call decides which one goes missing: the
  // offsets for text and lists, the sizes for list views. The memory stays in o->memory and is
  // still compared and freed. Empty arrays are left alone, since they have no values that would
  // need the buffer.
  auto maybe_null_values = [&]() {  // a required buffer missing
    if (length > 0 && b.one_in(48)) {
      o->buffers.back() = nullptr;
      g_must_refuse = true;
    }
  };

  switch (s.id) {
    case TypeId::Null: break;
    case TypeId::Binary:
    case TypeId::Utf8:
    case TypeId::LargeBinary:
    case TypeId::LargeUtf8: {
      validity();
      const bool large = s.id == TypeId::LargeBinary || s.id == TypeId::LargeUtf8;
      const size_t w = large ? 8 : 4;
      uint8_t* offs = o->add(b, static_cast<size_t>(n + 1) * w);
      const int64_t top = large ? fill_offsets<int64_t>(b, offs, n + 1, offset, n)
                                : fill_offsets<int32_t>(b, offs, n + 1, offset, n);
      maybe_null_values();
      // The data buffer ends exactly at the largest offset in use. With offset 2, length 3 and the
      // offsets 1, 3, 4, 9, 9, 12, slots 2 to 5 count, so it gets 12 bytes.
      o->add(b, static_cast<size_t>(top));
      break;
    }
    case TypeId::BinaryView:
    case TypeId::Utf8View: {
      validity();
      const int64_t n_data = static_cast<int64_t>(b.below(3));
      std::vector<int64_t> sizes;
      for (int64_t k = 0; k < n_data; ++k) sizes.push_back(b.one_in(32) ? -1 : static_cast<int64_t>(b.below(96)));
      uint8_t* views = o->add(b, static_cast<size_t>(n) * 16);
      for (int64_t r = 0; r < n; ++r) {
        // A view is 16 bytes: the length at 0, then for long values a prefix at 4, the buffer
        // index at 8 and the position at 12. Values up to 12 bytes are stored in the view itself
        // instead. The prefix keeps its fill bytes, so it need not match the data.
        uint8_t* v = views + r * 16;
        int32_t len;
        if (b.one_in(2)) {
          len = static_cast<int32_t>(b.below(13));  // inline: bytes already filled
        } else {
          len = b.one_in(32) ? -5 : static_cast<int32_t>(13 + b.below(40));
          int32_t buf = n_data > 0 && !b.one_in(16) ? static_cast<int32_t>(b.below(static_cast<uint64_t>(n_data)))
                                                     : static_cast<int32_t>(small_int(b));
          int64_t room = (buf >= 0 && buf < n_data) ? std::max<int64_t>(sizes[static_cast<size_t>(buf)], 0) : 0;
          // The position respects the buffer's size but not the value's length: with 20 bytes of
          // room, position 15 and length 13 end at 28, past the buffer.
          int32_t at = b.one_in(16) ? static_cast<int32_t>(small_int(b)) : static_cast<int32_t>(b.below(static_cast<uint64_t>(room) + 1));
          std::memcpy(v + 8, &buf, 4);
          std::memcpy(v + 12, &at, 4);
        }
        std::memcpy(v, &len, 4);
      }
      for (int64_t k = 0; k < n_data; ++k) o->add(b, static_cast<size_t>(std::max<int64_t>(sizes[static_cast<size_t>(k)], 0)));
      uint8_t* sz = o->add(b, static_cast<size_t>(n_data) * 8);
      if (n_data) std::memcpy(sz, sizes.data(), static_cast<size_t>(n_data) * 8);
      break;
    }
    case TypeId::List:
    case TypeId::LargeList:
    case TypeId::Map: {
      validity();
      const bool large = s.id == TypeId::LargeList;
      uint8_t* offs = o->add(b, static_cast<size_t>(n + 1) * (large ? 8 : 4));
      int64_t top = large ? fill_offsets<int64_t>(b, offs, n + 1, offset, n)
                          : fill_offsets<int32_t>(b, offs, n + 1, offset, n);
      maybe_null_values();
      // The child is asked for the rows the offsets reach, but at most 64. An outlier such as 5000
      // therefore leaves the child too short for its parent.
      o->children.push_back(child_array(b, s.children[0].type, std::min<int64_t>(top, kMaxRows)));
      break;
    }
    case TypeId::ListView:
    case TypeId::LargeListView: {
      validity();
      const size_t w = s.id == TypeId::LargeListView ? 8 : 4;
      const int64_t child_len = static_cast<int64_t>(b.below(kMaxRows));
      for (int k = 0; k < 2; ++k) {  // offsets, then sizes
        uint8_t* p = o->add(b, static_cast<size_t>(n) * w);
        for (int64_t r = 0; r < n; ++r) {
          // Offset and size are normally at most half the child's length, so their sum fits: 9
          // rows give values up to 4 and ends up to 8. Views may overlap and come in any order.
          // About one value in 16 breaks out of this.
          int64_t v = b.one_in(16) ? small_int(b) : static_cast<int64_t>(b.below(static_cast<uint64_t>(child_len / 2 + 1)));
          if (w == 8) {
            std::memcpy(p + r * 8, &v, 8);
          } else {
            int32_t v32 = static_cast<int32_t>(v);
            std::memcpy(p + r * 4, &v32, 4);
          }
        }
      }
      maybe_null_values();
      o->children.push_back(child_array(b, s.children[0].type, child_len));
      break;
    }
    case TypeId::FixedSizeList:
      validity();
      o->children.push_back(child_array(b, s.children[0].type, n * s.list_size));
      break;
    case TypeId::Struct:
      validity();
      for (const Field& f : s.children) o->children.push_back(child_array(b, f.type, n));
      break;
    case TypeId::Union: {
      const bool dense = s.dense_union;
      uint8_t* ids = o->add(b, static_cast<size_t>(n));
      const size_t kinds = s.type_codes.size();
      for (int64_t r = 0; r < n; ++r)
        ids[r] = b.one_in(16) || kinds == 0 ? b.u8() : static_cast<uint8_t>(s.type_codes[b.below(kinds)]);
      std::vector<int64_t> lengths;
      for (size_t c = 0; c < s.children.size(); ++c) lengths.push_back(dense ? static_cast<int64_t>(b.below(16)) : n);
      if (dense) {
        uint8_t* offs = o->add(b, static_cast<size_t>(n) * 4);
        for (int64_t r = 0; r < n; ++r) {
          // Finds the child for this id; with repeated codes the last match wins. An id without a
          // match has no child length to go by, so its offset is any small value. The upper bound
          // is the length itself, so an offset one past the last row can turn up in the ordinary
          // case too.
          int64_t c = -1;
          for (size_t k = 0; k < kinds; ++k)
            if (static_cast<uint8_t>(s.type_codes[k]) == ids[r]) c = static_cast<int64_t>(k);
          int32_t v = (c < 0 || b.one_in(16)) ? static_cast<int32_t>(small_int(b))
                                              : static_cast<int32_t>(b.below(static_cast<uint64_t>(lengths[static_cast<size_t>(c)]) + 1));
          std::memcpy(offs + r * 4, &v, 4);
        }
      }
      maybe_null_values();
      for (size_t c = 0; c < s.children.size(); ++c) o->children.push_back(child_array(b, s.children[c].type, lengths[c]));
      null_count = 0;
      break;
    }
    case TypeId::RunEndEncoded: {
      const int64_t runs = static_cast<int64_t>(b.below(6));
      // run ends: mostly ascending, ending at the array's end
      auto* ends = new ArrowArray{};
      {
        // The run ends are built by hand instead of through gen_array, so that they mostly ascend.
        // They still count in g_live and share release_array, which is why they need their own
        // seal.
        ++g_live;
        auto* eo = new ArrayOwn;
        eo->buffers.push_back(nullptr);
        const int w = fixed_bit_width(s.children[0].type) / 8;
        uint8_t* p = eo->add(b, static_cast<size_t>(runs * w));
        int64_t cur = 0;
        for (int64_t r = 0; r < runs; ++r) {
          // The last run is stretched to cover the array: with n = 10 and earlier ends 2 and 4 it
          // becomes max(5, 10) = 10. With zero runs nothing covers the rows.
          int64_t v = b.one_in(8) ? small_int(b) : (r + 1 == runs ? std::max(cur + 1, n) : (cur += 1 + static_cast<int64_t>(b.below(4))));
          if (w == 2) {
            int16_t x = static_cast<int16_t>(v);
            std::memcpy(p + r * 2, &x, 2);
          } else if (w == 4) {
            int32_t x = static_cast<int32_t>(v);
            std::memcpy(p + r * 4, &x, 4);
          } else {
            std::memcpy(p + r * 8, &v, 8);
          }
        }
        eo->seal();
        *ends = ArrowArray{runs, 0, 0, 2, 0, eo->buffers.data(), nullptr, nullptr, release_array, eo};
      }
      o->children.push_back(ends);
      o->children.push_back(child_array(b, s.children[1].type, runs));
      null_count = 0;
      break;
    }
    default: {  // fixed width (and dictionary indices)
      validity();
      uint8_t* values = o->add(b, static_cast<size_t>((static_cast<int64_t>(bits) * n + 7) / 8));
      if (is_dict) {
        const int64_t dict_len = static_cast<int64_t>(b.below(9));
        const int w = bits / 8;
        for (int64_t r = 0; r < n; ++r) {
          int64_t k = b.one_in(32) || dict_len == 0 ? small_int(b) : static_cast<int64_t>(b.below(static_cast<uint64_t>(dict_len)));
          std::memcpy(values + r * w, &k, static_cast<size_t>(w));  // little-endian: the low bytes
        }
        o->dictionary = child_array(b, *t.dict_value, dict_len);
      }
      maybe_null_values();
      break;
    }
  }

  // header faults that every importer must refuse
  int64_t n_buffers = static_cast<int64_t>(o->buffers.size());
  int64_t n_children = static_cast<int64_t>(o->children.size());
  const void** buffers = o->buffers.empty() ? nullptr : o->buffers.data();
  // Spoiling comes after the layout, so the memory keeps its true sizes while the header lies. The
  // flag is global: a fault in a nested child makes the whole top array one to refuse.
  if (b.one_in(24)) {
    g_must_refuse = true;
    switch (b.below(7)) {
      case 0: length = -1 - static_cast<int64_t>(b.below(3)); break;
      case 1: offset = -1; break;
      case 2: length = std::numeric_limits<int64_t>::max(); break;
      case 3: null_count = length + 1 + static_cast<int64_t>(b.below(3)); break;
      case 4: null_count = -2; break;
      case 5:
        if (s.id == TypeId::BinaryView || s.id == TypeId::Utf8View) {
          n_buffers = 2;  // fewer than the three a view array has at least
        } else {
          n_buffers += b.one_in(2) ? 1 : -1;
          if (n_buffers > static_cast<int64_t>(o->buffers.size())) o->buffers.push_back(nullptr);
          buffers = o->buffers.data();
          // (a Null array given one absent validity buffer is what some producers hand over:
          // the importer takes it as the array of nulls it is)
          if (s.id == TypeId::Null && n_buffers == 1 && !buffers[0]) g_must_refuse = false;
        }
        break;
      default:
        // A missing buffer list contradicts a positive count. With no buffers a null list is
        // normal, so nothing was spoiled and the flag is taken back.
        if (n_buffers > 0) buffers = nullptr;
        else g_must_refuse = false;
        break;
    }
  } else if (b.one_in(48)) {
    g_must_refuse = true;
    if (n_children > 0 && b.one_in(2)) {
      // The header's count drops, but the child stays in o->children, so release_array still
      // releases it.
      --n_children;
    } else {
      o->children.push_back(nullptr);
      ++n_children;
    }
  }
  o->seal();
  *out = ArrowArray{length, null_count, offset, n_buffers, n_children, buffers,
                    o->children.empty() ? nullptr : o->children.data(), o->dictionary, release_array, o};
}

// ---------------------------------------------------------------- readers of an accepted array

const std::vector<expr::Expr>& expressions() {
  static const std::vector<expr::Expr> all = [] {
    std::vector<expr::Expr> out;
    for (const char* text : {"datum.c", "datum.c > 1", "datum.c == 'x'", "datum.c + '!'", "!datum.c",
                             "datum.c ? datum.c * 2 : -datum.c"})
      out.push_back(std::move(expr::parse_expr(text)).value());
    return out;
  }();
  return all;
}

// Runs an accepted array through the readers and drops most results: an error is allowed, and what
// is tested is that no reader crashes or reads outside the producer's buffers. The checks cover
// the extent, the batch and the trip through the C interface.
void read_everything(const Field& field, const ArrayRef& a) {
  FUZZ_CHECK(a && a->length >= 0 && a->offset >= 0, "accepted array with impossible extent");
  auto schema = std::make_shared<Schema>();
  Field f = field;
  f.name = "c";
  schema->fields.push_back(f);
  auto batch = make_batch(schema, {a}, a->length);
  FUZZ_CHECK(batch.ok(), "one accepted column does not make a batch");
  const RecordBatch& rb = batch.value();

  (void)column_as_f64(rb, "c");
  (void)column_as_strings(rb, "c");
  (void)column_distinct_strings(rb, "c");
  (void)column_as_category_strings(rb, "c");
  (void)column_as_category_strings_or_null(rb, "c");
  (void)array_numeric_extent(*a);
  const bool texts = has_value_text(a->type);
  for (int64_t i = 0; i < a->length; ++i) {
    (void)a->is_valid(i);
    if (texts) (void)value_text_at(*a, i);
    if (auto k = group_key_value_at(*a, i)) (void)k->debug_text();
    (void)expr::expr_batch_field_value(rb, i, "c");
  }
  for (const expr::Expr& e : expressions()) {
    (void)expr::evaluate_expr_filter_rows(e, rb);
    (void)expr::evaluate_expr_column(e, rb);
  }

  std::vector<int64_t> picks;
  for (int64_t i = a->length - 1; i >= 0; i -= 3) picks.push_back(i);
  (void)take(a, picks);
  (void)concat({a, a});
  (void)cast(a, make_type(TypeId::Float64));
  if (a->length > 1) (void)concat({slice(a, 1, a->length - 1)});

  // out through the C interface and in again
  ArrowSchema cs{};
  export_field(f, &cs);
  auto back_field = import_field(&cs);
  FUZZ_CHECK(back_field.ok(), "exported field does not import: " + (back_field.ok() ? "" : back_field.error()));
  FUZZ_CHECK(type_equals(back_field.value().type, a->type), "field type changed through the C interface");
  ArrowArray ca{};
  export_array(a, &ca);
  auto back = import_array(&ca, a->type);
  FUZZ_CHECK(back.ok(), "exported array does not import: " + (back.ok() ? "" : back.error()));
  FUZZ_CHECK(back.value()->length == a->length && back.value()->null_count == a->null_count,
             "array changed through the C interface");
}

// ---------------------------------------------------------------- a C stream over the same

struct StreamState {
  Bytes* b = nullptr;
  ArrowSchema schema{};
  DataType type;
  int batches = 0;
  std::string error;
};

int stream_schema(ArrowArrayStream* st, ArrowSchema* out) {
  auto* s = static_cast<StreamState*>(st->private_data);
  if (s->b->one_in(16)) {
    s->error = "schema refused by the producer";
    return 5;  // EIO
  }
  *out = s->schema;
  s->schema.release = nullptr;  // moved; a second call hands out a released struct
  return 0;
}

int stream_next(ArrowArrayStream* st, ArrowArray* out) {
  auto* s = static_cast<StreamState*>(st->private_data);
  // A released struct with return code 0 is how a C stream says it has ended. The counter drops
  // before the error draw, so a refused batch uses up its turn.
  if (s->batches-- <= 0) {
    out->release = nullptr;
    return 0;
  }
  if (s->b->one_in(16)) {
    s->error = "batch refused by the producer";
    return 22;  // EINVAL
  }
  gen_array(*s->b, s->type, out);
  return 0;
}

const char* stream_error(ArrowArrayStream* st) {
  auto* s = static_cast<StreamState*>(st->private_data);
  return s->error.empty() ? nullptr : s->error.c_str();
}

void stream_release(ArrowArrayStream* st) {
  auto* s = static_cast<StreamState*>(st->private_data);
  // release is null once stream_schema has handed the schema over, which prevents a second
  // release; if that did not happen, the state still owns the schema.
  if (s->schema.release) s->schema.release(&s->schema);
  delete s;
  st->release = nullptr;
  --g_live;
}

void run_stream(Bytes& b, int& budget) {
  auto* state = new StreamState;
  state->b = &b;
  // a struct schema whose fields come from the bytes
  auto* o = new SchemaOwn;
  o->format = "+s";
  for (uint64_t k = 1 + b.below(3); k > 0; --k) o->children.push_back(child_schema(b, 0, budget));
  new_schema(&state->schema, o, b);
  state->batches = static_cast<int>(b.below(3));
  ++g_live;
  ArrowArrayStream stream{stream_schema, stream_next, stream_error, stream_release, state};
  // The reader is local, so it is gone before fuzz_one checks g_live, also on the early returns. A
  // stream it failed to release then shows up as a count left over.
  StreamReader reader(&stream);
  FUZZ_CHECK(stream.release == nullptr, "the reader takes the stream over");
  auto sc = reader.schema();
  if (!sc.ok()) return;
  // stream_next lays out its arrays for this type, so it must be set before read_all asks for the
  // first batch. It comes from the schema as the reader imported it, not from the generated one.
  state->type = struct_of(sc.value()->fields);
  auto all = reader.read_all();
  if (!all.ok()) return;
  for (const RecordBatch& rb : all.value())
    for (size_t c = 0; c < rb.columns.size(); ++c) read_everything(rb.schema->fields[c], rb.columns[c]);
}

}  // namespace

int fuzz_one(const uint8_t* data, size_t size) {
  Bytes b(data, size);
  g_live = 0;
  g_must_refuse = false;
  int budget = kSchemaBudget;
  const unsigned mode = static_cast<unsigned>(b.below(8));
  if (mode == 0) {
    run_stream(b, budget);
  } else {
    ArrowSchema s{};
    gen_schema(b, &s, 0, budget);
    auto field = import_field(&s);
    FUZZ_CHECK(s.release == nullptr, "the importer takes the schema over");
    // Checked before an array exists: the schema structs have to be gone by now whether the import
    // worked or not, so the field must hold its own copy of what it needs.
    FUZZ_CHECK(g_live == 0, "schema import released " + std::to_string(-g_live) + " structs too many or left " +
                                std::to_string(g_live));
    if (field.ok()) {
      const Field& f = field.value();
      ArrowArray a{};
      gen_array(b, f.type, &a);
      const bool as_batch = f.type.id == TypeId::Struct && mode == 1;
      if (as_batch) {
        auto schema = std::make_shared<Schema>();
        schema->fields = f.type.children;
        auto batch = import_batch(&a, schema);
        FUZZ_CHECK(!batch.ok() || !g_must_refuse, "accepted a batch with a fault every importer must refuse");
        if (batch.ok())
          for (size_t c = 0; c < batch.value().columns.size(); ++c)
            read_everything(schema->fields[c], batch.value().columns[c]);
      } else {
        auto array = import_array(&a, f.type);
        FUZZ_CHECK(!array.ok() || !g_must_refuse, "accepted an array with a fault every importer must refuse");
        if (array.ok()) read_everything(f, array.value());
      }
      FUZZ_CHECK(a.release == nullptr, "the importer takes the array over");
    }
  }
  // The imported arrays went out of scope with the blocks above, so the buffers they kept alive
  // must be back with the producer by now.
  FUZZ_CHECK(g_live == 0, "producer structs released unevenly: " + std::to_string(g_live) + " left");
  return 0;
}
