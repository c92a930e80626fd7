// Import from the C data and stream interfaces: validate everything, copy nothing.
#include <charconv>
#include <cstring>
#include <limits>
#include <type_traits>

#include "arrow/c_data.hpp"
#include "arrow/type_visit.hpp"
#include "base/limits.hpp"

namespace tvx::arrow {

namespace {

// Turns the schema, array and stream structs a producer hands over through the Arrow C interface
// into this library's types, and reports malformed ones as errors. parse_field, parse_type and
// parse_children call each other to copy a schema into type descriptions; Importer::build then
// walks an array in step with such a type, keeping pointers into the producer's buffers. Importing
// moves ownership: the caller's struct is marked released, a schema is released once parsed, an
// array when its last buffer user is gone. StreamReader joins these steps, fetching the schema
// before it pulls arrays.
constexpr int64_t kMaxMetadataPairs = limits::kArrowMetadataPairs;
constexpr int64_t kMaxChildren = limits::kArrowChildren;
constexpr int64_t kMaxBuffers = limits::kArrowBuffers;
// Offsets and lengths beyond this are refused so that byte positions cannot overflow.
constexpr int64_t kMaxExtent = limits::kArrowExtent;

// A null C string becomes an empty one, so a missing field name and an empty field name look the
// same afterwards.
std::string str(const char* s) { return s ? std::string(s) : std::string(); }

// The whole of s must be one decimal number. from_chars stops at the first character it can't use,
// so for "12x" it succeeds with p at the 'x', and the comparison of p with the end is what rejects
// the tail. A value too large for int64_t comes back through ec.
Result<int64_t> parse_int(std::string_view s, std::string_view what) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty())
    return err("invalid " + std::string(what) + " '" + std::string(s) + "' in format string");
  return v;
}

// Reads the C interface's metadata block: an int32 pair count, then for each key and each value an
// int32 length followed by that many bytes. One pair "k" = "ab" takes 4 + (4 + 1) + (4 + 2) = 15
// bytes. The block has no total size of its own, so p moves by the stated lengths alone. A null
// pointer means no metadata.
Result<KeyValueMetadata> parse_metadata(const char* md) {
  KeyValueMetadata out;
  if (!md) return out;
  int32_t n;
  // The integers follow strings of arbitrary length and may sit at unaligned addresses, hence
  // memcpy instead of a pointer cast.
  std::memcpy(&n, md, 4);
  if (n < 0 || n > kMaxMetadataPairs) return err("invalid metadata pair count " + std::to_string(n));
  const char* p = md + 4;
  for (int32_t i = 0; i < n; ++i) {
    std::string kv[2];
    for (auto& s : kv) {
      int32_t len;
      std::memcpy(&len, p, 4);
      if (len < 0) return err("invalid metadata length " + std::to_string(len));
      p += 4;
      // The length is explicit, so zero bytes inside a key or value are kept.
      s.assign(p, static_cast<size_t>(len));
      p += len;
    }
    out.emplace_back(std::move(kv[0]), std::move(kv[1]));
  }
  return out;
}

// fmt serves the error text alone; the unit is decided by c.
Result<TimeUnit> unit_of(char c, const std::string& fmt) {
  switch (c) {
    case 's': return TimeUnit::Second;
    case 'm': return TimeUnit::Millisecond;
    case 'u': return TimeUnit::Microsecond;
    case 'n': return TimeUnit::Nanosecond;
    default: return err("unsupported format string '" + fmt + "'");
  }
}

// The running count of type nodes visited by one schema import.
struct SchemaWalk {
  // One counter is passed by reference through the whole recursion, so sibling subtrees and
  // dictionary value types add to the same total.
  int64_t nodes = 0;
};

// Declared ahead because the recursion is circular: parse_field calls parse_type, which calls
// parse_children, which calls parse_field again.
Result<Field> parse_field(const ArrowSchema* s, int depth, SchemaWalk& walk);

// The words that name the column an error was met in: a record batch's members (the struct at
// the top) are its columns; deeper members are not named again.
std::string member_prefix(int depth, const std::string& name) {
  return depth == 0 ? "column '" + name + "': " : std::string();
}

// Expects s->format to be non-null, which parse_type has checked before calling; the error path
// below reads it. Children are parsed one level deeper than s.
Result<std::vector<Field>> parse_children(const ArrowSchema* s, int depth, SchemaWalk& walk) {
  std::vector<Field> out;
  if (s->n_children < 0 || s->n_children > kMaxChildren)
    return err("invalid child count " + std::to_string(s->n_children));
  if (s->n_children > 0 && !s->children) return err("schema children pointer is null");
  for (int64_t i = 0; i < s->n_children; ++i) {
    if (!s->children[i]) return err("schema child " + std::to_string(i) + " is null");
    Result<Field> f = parse_field(s->children[i], depth + 1, walk);
    if (!f.ok()) {
      // The column prefix is for struct members; the child of a list, say, passes its error up
      // unchanged.
      if (std::string_view(s->format) != "+s") return err(f.error());
      return err(member_prefix(depth, str(s->children[i]->name)) + f.error());
    }
    out.push_back(std::move(f.value()));
  }
  return out;
}

// Maps a format string to a DataType. The children are parsed first, then the format picks a
// branch that checks their number, and last a dictionary, if present, wraps the result. The depth
// limit bounds the recursion, and the node limit bounds the width: with ten children per node, six
// levels down there are already a million nodes.
Result<DataType> parse_type(const ArrowSchema* s, int depth, SchemaWalk& walk) {
  if (depth > kMaxNestingDepth)
    return err("type nesting deeper than " + std::to_string(kMaxNestingDepth) + " levels");
  if (++walk.nodes > kMaxImportNodes)
    return err("type tree larger than " + std::to_string(kMaxImportNodes) + " nodes");
  if (!s->format) return err("schema format string is null");
  const std::string fmt = s->format;
  // This runs for leaf formats too, so that a stray child is found: "i" with one child fails in
  // want_children with "expects 0 children, got 1".
  TVX_TRY_ASSIGN(std::vector<Field> children, parse_children(s, depth, walk));
  auto bad = [&]() { return err("unsupported format string '" + fmt + "'"); };
  auto want_children = [&](int64_t n) -> Status<> {
    if (static_cast<int64_t>(children.size()) != n)
      return err("format '" + fmt + "' expects " + std::to_string(n) + " children, got " +
                 std::to_string(children.size()));
    return ok();
  };
  // Filled in by hand for maps, unions and run-end encoded types. Those branches must also set
  // t.format, which import_schema quotes in its error.
  DataType t;
  auto simple = [&](TypeId id) -> Result<DataType> {
    TVX_TRY(want_children(0));
    return make_type(id);
  };
  // Starts as the error, so a format that matches no branch falls through to "unsupported format
  // string".
  Result<DataType> r = bad();
  if (fmt.size() == 1) {
    switch (fmt[0]) {
      case 'n': r = simple(TypeId::Null); break;
      case 'b': r = simple(TypeId::Boolean); break;
      case 'c': r = simple(TypeId::Int8); break;
      case 'C': r = simple(TypeId::UInt8); break;
      case 's': r = simple(TypeId::Int16); break;
      case 'S': r = simple(TypeId::UInt16); break;
      case 'i': r = simple(TypeId::Int32); break;
      case 'I': r = simple(TypeId::UInt32); break;
      case 'l': r = simple(TypeId::Int64); break;
      case 'L': r = simple(TypeId::UInt64); break;
      case 'e': r = simple(TypeId::Float16); break;
      case 'f': r = simple(TypeId::Float32); break;
      case 'g': r = simple(TypeId::Float64); break;
      case 'z': r = simple(TypeId::Binary); break;
      case 'Z': r = simple(TypeId::LargeBinary); break;
      case 'u': r = simple(TypeId::Utf8); break;
      case 'U': r = simple(TypeId::LargeUtf8); break;
      default: break;
    }
  } else if (fmt == "vz") {
    r = simple(TypeId::BinaryView);
  } else if (fmt == "vu") {
    r = simple(TypeId::Utf8View);
  } else if (fmt.rfind("w:", 0) == 0) {
    TVX_TRY_ASSIGN(int64_t w, parse_int(std::string_view(fmt).substr(2), "byte width"));
    // The upper bound keeps the cast to int32_t below from changing the value. Width zero is
    // refused here, while a fixed-size list may have size zero.
    if (w <= 0 || w > std::numeric_limits<int32_t>::max()) return bad();
    TVX_TRY(want_children(0));
    r = fixed_size_binary(static_cast<int32_t>(w));
  } else if (fmt[0] == 'd' && fmt.find(':') != std::string::npos) {
    // "d:P,S" (128 bits), "d:P,S,W", and the short "dW:P,S"
    std::string_view head = std::string_view(fmt).substr(0, fmt.find(':'));
    // For "d256:40,5" head is "d256" and rest is "40,5"; for "d:10,2,64" head is just "d" and the
    // width comes from the third part.
    std::string_view rest = std::string_view(fmt).substr(fmt.find(':') + 1);
    int64_t bits = 128;
    if (head.size() > 1) {
      TVX_TRY_ASSIGN(bits, parse_int(head.substr(1), "decimal bit width"));
    }
    // Splits rest at the commas. An empty part, as in "10,", is kept and then fails in parse_int.
    std::vector<std::string_view> parts;
    size_t pos = 0;
    while (true) {
      size_t c = rest.find(',', pos);
      parts.push_back(rest.substr(pos, c == std::string_view::npos ? c : c - pos));
      if (c == std::string_view::npos) break;
      pos = c + 1;
    }
    // A third part is accepted only with a bare "d" head, so the width cannot be given twice:
    // "d128:10,2,64" ends in bad().
    if (parts.size() == 3 && head.size() == 1) {
      TVX_TRY_ASSIGN(bits, parse_int(parts[2], "decimal bit width"));
    } else if (parts.size() != 2) {
      return bad();
    }
    TVX_TRY_ASSIGN(int64_t p, parse_int(parts[0], "decimal precision"));
    TVX_TRY_ASSIGN(int64_t sc, parse_int(parts[1], "decimal scale"));
    // Checked while the numbers are still 64 bits wide, before they are narrowed to int32_t. A
    // negative scale is allowed.
    if (p <= 0 || p > 76 || sc < -76 || sc > 76) return bad();
    TypeId id;
    switch (bits) {
      case 32: id = TypeId::Decimal32; break;
      case 64: id = TypeId::Decimal64; break;
      case 128: id = TypeId::Decimal128; break;
      case 256: id = TypeId::Decimal256; break;
      default: return bad();
    }
    TVX_TRY(want_children(0));
    r = decimal(id, static_cast<int32_t>(p), static_cast<int32_t>(sc));
  } else if (fmt == "tdD") {
    r = simple(TypeId::Date32);
  } else if (fmt == "tdm") {
    r = simple(TypeId::Date64);
  } else if (fmt.size() == 3 && fmt.rfind("tt", 0) == 0) {
    TVX_TRY_ASSIGN(TimeUnit u, unit_of(fmt[2], fmt));
    TVX_TRY(want_children(0));
    // Seconds and milliseconds give a 32-bit time, the finer units a 64-bit one: "ttm" becomes
    // time32, "ttu" time64.
    r = (u == TimeUnit::Second || u == TimeUnit::Millisecond) ? time32(u) : time64(u);
  } else if (fmt.size() >= 4 && fmt.rfind("ts", 0) == 0 && fmt[3] == ':') {
    TVX_TRY_ASSIGN(TimeUnit u, unit_of(fmt[2], fmt));
    TVX_TRY(want_children(0));
    // Everything after the colon is the zone: "tsu:UTC" gives "UTC", while "tsu:" gives no zone at
    // all, not an empty name.
    std::string tz = fmt.substr(4);
    r = timestamp(u, tz.empty() ? std::nullopt : std::optional<std::string>(tz));
  } else if (fmt.size() == 3 && fmt.rfind("tD", 0) == 0) {
    TVX_TRY_ASSIGN(TimeUnit u, unit_of(fmt[2], fmt));
    TVX_TRY(want_children(0));
    r = duration(u);
  } else if (fmt == "tiM" || fmt == "tiD" || fmt == "tin") {
    TVX_TRY(want_children(0));
    r = interval(fmt[2] == 'M' ? IntervalUnit::YearMonth
                               : fmt[2] == 'D' ? IntervalUnit::DayTime : IntervalUnit::MonthDayNano);
  } else if (fmt == "+l" || fmt == "+L" || fmt == "+vl" || fmt == "+vL") {
    TVX_TRY(want_children(1));
    TypeId id = fmt == "+l" ? TypeId::List
                : fmt == "+L" ? TypeId::LargeList
                : fmt == "+vl" ? TypeId::ListView : TypeId::LargeListView;
    r = list_of(id, std::move(children[0]));
  } else if (fmt.rfind("+w:", 0) == 0) {
    TVX_TRY_ASSIGN(int64_t n, parse_int(std::string_view(fmt).substr(3), "list size"));
    // The size must fit int32_t. Zero passes, so code that divides by list_size has to test for
    // it, as Importer::build does.
    if (n < 0 || n > std::numeric_limits<int32_t>::max()) return bad();
    TVX_TRY(want_children(1));
    r = fixed_size_list(std::move(children[0]), static_cast<int32_t>(n));
  } else if (fmt == "+s") {
    r = struct_of(std::move(children));
  } else if (fmt == "+m") {
    TVX_TRY(want_children(1));
    // The single child is the entries struct, holding the key field and the value field.
    // Importer::build relies on this shape when it looks for null keys in the entries' first
    // child.
    if (children[0].type.id != TypeId::Struct || children[0].type.children.size() != 2)
      return err("map entries must be a struct of two fields");
    t.id = TypeId::Map;
    t.keys_sorted = (s->flags & ARROW_FLAG_MAP_KEYS_SORTED) != 0;
    t.children = std::move(children);
    t.format = fmt;
    r = t;
  } else if (fmt.rfind("+ud:", 0) == 0 || fmt.rfind("+us:", 0) == 0) {
    t.id = TypeId::Union;
    t.dense_union = fmt[2] == 'd';
    std::string_view codes = std::string_view(fmt).substr(4);
    size_t pos = 0;
    // codes itself never shrinks; the loop ends at the break after the last code. The condition
    // covers a union with no members: "+ud:" yields no codes and must then have no children.
    while (!codes.empty()) {
      size_t c = codes.find(',', pos);
      std::string_view part = codes.substr(pos, c == std::string_view::npos ? c : c - pos);
      TVX_TRY_ASSIGN(int64_t code, parse_int(part, "union type code"));
      // The range makes the cast to int8_t exact.
      if (code < 0 || code > 127) return bad();
      // Codes must be unique because Importer::build looks up the child by code, and a repeated
      // code would name two children.
      for (int8_t seen : t.type_codes)
        if (seen == code) return bad();
      t.type_codes.push_back(static_cast<int8_t>(code));
      if (c == std::string_view::npos) break;
      pos = c + 1;
    }
    // Codes and children pair up by position: with "+us:5,7", code 7 selects child 1.
    TVX_TRY(want_children(static_cast<int64_t>(t.type_codes.size())));
    t.children = std::move(children);
    t.format = fmt;
    r = t;
  } else if (fmt == "+r") {
    TVX_TRY(want_children(2));
    TypeId re = children[0].type.id;
    // check_run_ends reads the ends as one of these three widths and treats whatever is neither
    // Int16 nor Int32 as Int64.
    if (re != TypeId::Int16 && re != TypeId::Int32 && re != TypeId::Int64)
      return err("run ends must be Int16, Int32 or Int64");
    t.id = TypeId::RunEndEncoded;
    t.children = std::move(children);
    t.format = fmt;
    r = t;
  }
  if (!r.ok()) return r;
  // In a dictionary-encoded schema the format string describes the indices, and the values' type
  // is in s->dictionary. So r becomes the index type of the type that is returned.
  if (s->dictionary) {
    if (!is_integer(r.value().id))
      return err("dictionary index type must be an integer, got format '" + fmt + "'");
    // Calls parse_type directly, so the dictionary schema's own name, flags for nullability and
    // metadata are not read.
    TVX_TRY_ASSIGN(DataType value, parse_type(s->dictionary, depth + 1, walk));
    DataType t = dictionary(std::move(r.value()), std::move(value));
    t.dict_ordered = (s->flags & ARROW_FLAG_DICTIONARY_ORDERED) != 0;
    return t;
  }
  return r;
}

// Adds name, flags and metadata to what parse_type returns. The text is copied into strings, so
// the Field stays usable after the schema is released.
Result<Field> parse_field(const ArrowSchema* s, int depth, SchemaWalk& walk) {
  // A null release callback is how the C interface marks a released struct. Children pass through
  // here as well, so a released child is refused too.
  if (!s->release) return err("schema was already released");
  Field f;
  f.name = str(s->name);
  TVX_TRY_ASSIGN(f.type, parse_type(s, depth, walk));
  f.nullable = (s->flags & ARROW_FLAG_NULLABLE) != 0;
  f.dict_ordered = (s->flags & ARROW_FLAG_DICTIONARY_ORDERED) != 0;
  TVX_TRY_ASSIGN(f.metadata, parse_metadata(s->metadata));
  return f;
}

// Shared by the schema, array and stream releases in this namespace; set through
// set_producer_release_hook.
ProducerReleaseHook g_release_hook;

// Runs a producer's release callback (once: the struct is then marked released).
template <class T>
void release_producer(T* s) {
  if (!s->release) return;
  // Works on a copy, so before and after come from the same hook even if the global is replaced
  // while the callback runs.
  const ProducerReleaseHook hook = g_release_hook;
  void* saved = hook.before ? hook.before() : nullptr;
  s->release(s);
  if (hook.after) hook.after(saved);
}

// Takes over a schema struct; releases it when it goes out of scope.
struct SchemaGuard {
  ArrowSchema s{};
  // Clearing moved->release leaves this guard as the one owner. Without it the caller could
  // release the same schema a second time.
  explicit SchemaGuard(ArrowSchema* moved) {
    if (moved) {
      s = *moved;
      moved->release = nullptr;
    }
  }
  ~SchemaGuard() {
    release_producer(&s);
  }
};

// The producer's array, released once when the last buffer user is gone.
struct ImportedArray {
  // Starts zeroed, so destroying it before an array has been moved in releases nothing.
  ArrowArray a{};
  ~ImportedArray() {
    release_producer(&a);
  }
};

// Reads element i of an array of O; i counts elements, not bytes, and must already include the
// array's offset. The copy through memcpy allows buffers that are not aligned for O.
template <class O>
O read_at(const void* base, int64_t i) {
  O v;
  std::memcpy(&v, static_cast<const uint8_t*>(base) + i * static_cast<int64_t>(sizeof(O)), sizeof(O));
  return v;
}

// Carries what one array import shares over its recursion: the owner that keeps the producer's
// memory alive and the node count.
struct Importer {
  // Handed to each Buffer at each depth. The root's release callback covers its descendants, so a
  // column taken out of a batch still keeps the whole producer array alive.
  std::shared_ptr<const void> owner;
  int64_t nodes = 0;  // array nodes visited so far

  Result<ArrayRef> build(const ArrowArray* a, const DataType& t, int depth);
};

// Checks the length + 1 offsets of the rows in view and returns the first and last. As the first
// is not negative and none decreases, the others lie between them, so callers need to compare just
// last with the child length. With offsets 0, 3, 3, 7 and d.offset 1, d.length 2, first is 3 and
// last is 7.
template <class O>
Status<> check_offsets(const ArrayData& d, const void* offs, int64_t& first, int64_t& last,
                       const std::string& what) {
  first = 0;
  last = 0;
  // Comes before the first read, because an empty array may have no offsets buffer at all.
  if (d.length == 0) return ok();
  int64_t prev = static_cast<int64_t>(read_at<O>(offs, d.offset));
  if (prev < 0) return err(what + ": negative offset " + std::to_string(prev));
  first = prev;
  // One pass without a branch per offset; the row of a decrease is looked for only when
  // there is one.
  unsigned decrease = 0;
  for (int64_t i = d.offset + 1; i <= d.offset + d.length; ++i)
    decrease |= read_at<O>(offs, i) < read_at<O>(offs, i - 1) ? 1u : 0u;
  if (decrease == 0) {
    last = static_cast<int64_t>(read_at<O>(offs, d.offset + d.length));
    return ok();
  }
  // Second pass, reached when some offset decreases, to name the row. Offsets 0, 5, 3 are reported
  // as a decrease at row 1 (5 > 3).
  for (int64_t i = 1; i <= d.length; ++i) {
    int64_t cur = static_cast<int64_t>(read_at<O>(offs, d.offset + i));
    if (cur < prev)
      return err(what + ": offsets decrease at row " + std::to_string(i - 1) + " (" +
                 std::to_string(prev) + " > " + std::to_string(cur) + ")");
    prev = cur;
  }
  last = prev;
  return ok();
}

// Run ends: no nulls, every end above 0 and above the one before, the last one reaching
// offset + length of the parent array.
Status<> check_run_ends(const ArrayData& ends, int64_t needed, const std::string& what) {
  if (ends.null_count > 0) return err(what + ": run ends must not be null");
  // Starting at 0 lets the one test below also refuse a first run end that is zero or negative.
  int64_t prev = 0;
  for (int64_t i = 0; i < ends.length; ++i) {
    int64_t cur = 0;
    switch (ends.type.id) {
      case TypeId::Int16: cur = ends.value<int16_t>(i); break;
      case TypeId::Int32: cur = ends.value<int32_t>(i); break;
      default: cur = ends.value<int64_t>(i); break;
    }
    if (cur <= prev)
      return err(what + (i == 0 ? ": run end " + std::to_string(cur) + " at run 0 is not positive"
                                : ": run ends do not increase at run " + std::to_string(i) + " (" +
                                      std::to_string(prev) + " then " + std::to_string(cur) + ")"));
    prev = cur;
  }
  // With offset 2 and length 5, needed is 7: run ends 3, 7 pass, and 3, 6 fail because row 6 would
  // belong to no run.
  if (prev < needed)
    return err(what + ": the last run ends at " + std::to_string(prev) + ", short of offset + length " +
               std::to_string(needed));
  return ok();
}

// Checks one array node against its type and builds the ArrayData for it, recursing into children
// and the dictionary. Counts and pointers are checked before they are used, then buffers are
// wrapped, nulls counted, and last the contents are checked by layout. Any error drops the partly
// built node.
Result<ArrayRef> Importer::build(const ArrowArray* a, const DataType& t, int depth) {
  const std::string what = type_text(t) + " array";
  if (depth > kMaxNestingDepth) return err("array nesting too deep");
  if (++nodes > kMaxImportNodes)
    return err("array tree larger than " + std::to_string(kMaxImportNodes) + " nodes");
  if (a->length < 0) return err(what + ": negative length " + std::to_string(a->length));
  if (a->offset < 0) return err(what + ": negative offset " + std::to_string(a->offset));
  // Written as a subtraction because the sum of two large int64_t values could overflow. The
  // length is tested first, so the difference is not negative.
  if (a->length > kMaxExtent || a->offset > kMaxExtent - a->length)
    return err(what + ": length plus offset too large");
  // -1 is the interface's way of saying the count has not been computed; the null count is worked
  // out below in any case.
  if (a->null_count < -1 || a->null_count > a->length)
    return err(what + ": invalid null count " + std::to_string(a->null_count));
  if (a->n_buffers < 0 || a->n_buffers > kMaxBuffers)
    return err(what + ": invalid buffer count " + std::to_string(a->n_buffers));
  if (a->n_children < 0 || a->n_children > kMaxChildren)
    return err(what + ": invalid child count " + std::to_string(a->n_children));
  if (a->n_buffers > 0 && !a->buffers) return err(what + ": buffers pointer is null");
  if (a->n_children > 0 && !a->children) return err(what + ": children pointer is null");

  const bool is_dict = t.id == TypeId::Dictionary;
  // A dictionary array's own buffers hold its indices, so the layout checks below follow the index
  // type, while d->type keeps the full dictionary type.
  const DataType& storage = is_dict ? *t.dict_index : t;

  // expected buffers and children of the storage layout
  int64_t want_buffers = 0, want_children = 0;
  bool has_validity = true;
  switch (storage.id) {
    case TypeId::Null: want_buffers = 0; has_validity = false; break;
    case TypeId::Binary:
    case TypeId::LargeBinary:
    case TypeId::Utf8:
    case TypeId::LargeUtf8: want_buffers = 3; break;
    case TypeId::BinaryView:
    // -1 stands for a variable count; the minimum of 3 is checked separately below.
    case TypeId::Utf8View: want_buffers = -1; break;
    case TypeId::List:
    case TypeId::LargeList:
    case TypeId::Map: want_buffers = 2; want_children = 1; break;
    case TypeId::ListView:
    case TypeId::LargeListView: want_buffers = 3; want_children = 1; break;
    case TypeId::FixedSizeList: want_buffers = 1; want_children = 1; break;
    case TypeId::Struct:
      want_buffers = 1;
      want_children = static_cast<int64_t>(storage.children.size());
      break;
    case TypeId::Union:
      want_buffers = storage.dense_union ? 2 : 1;
      want_children = static_cast<int64_t>(storage.children.size());
      // Buffer 0 of a union holds type ids, so it must not be counted as a validity bitmap.
      has_validity = false;
      break;
    case TypeId::RunEndEncoded: want_buffers = 0; want_children = 2; has_validity = false; break;
    default: want_buffers = 2; break;  // fixed-width values
  }
  // A Null array has no buffers; some producers give it one absent validity buffer, which
  // says nothing more.
  const bool absent_null_validity = storage.id == TypeId::Null && a->n_buffers == 1 && !a->buffers[0];
  if (want_buffers >= 0 && a->n_buffers != want_buffers && !absent_null_validity)
    return err(what + ": expected " + std::to_string(want_buffers) + " buffers, got " +
               std::to_string(a->n_buffers));
  if (want_buffers < 0 && a->n_buffers < 3)
    return err(what + ": expected at least 3 buffers, got " + std::to_string(a->n_buffers));
  if (a->n_children != want_children)
    return err(what + ": expected " + std::to_string(want_children) + " children, got " +
               std::to_string(a->n_children));
  if (is_dict && !a->dictionary) return err(what + ": dictionary is missing");
  if (!is_dict && a->dictionary) return err(what + ": unexpected dictionary");

  auto d = std::make_shared<ArrayData>();
  d->type = t;
  d->length = a->length;
  d->offset = a->offset;
  // Position in d->buffers matches the position in the producer's list, and the numeric indices
  // used below depend on that. The extra null buffer of a Null array is left out.
  for (int64_t i = 0; i < (absent_null_validity ? 0 : a->n_buffers); ++i)
    d->buffers.push_back(Buffer{static_cast<const uint8_t*>(a->buffers[i]), owner});
  // One past the last physical row. Children that share the parent's row numbers need at least
  // this many rows, not just a->length.
  const int64_t end = a->offset + a->length;

  // nulls
  if (storage.id == TypeId::Null) {
    // Each row of a Null array is null, whatever count the producer gave.
    d->null_count = a->length;
  } else if (!has_validity) {
    if (a->null_count > 0) return err(what + ": null count must be 0 for this layout");
    d->null_count = 0;
  } else if (!d->buffers[0].data) {
    if (a->null_count > 0)
      return err(what + ": null count is " + std::to_string(a->null_count) +
                 " but the validity buffer is absent");
    d->null_count = 0;
  } else {
    // Counted from the bitmap over the visible rows, not taken from the producer, whose count may
    // be -1 or wrong. An array in the result thus has a real count.
    d->null_count = a->length ? count_unset_bits(d->buffers[0].data, a->offset, a->length) : 0;
  }
  // Buffer i may be null as long as the array is empty.
  auto need = [&](size_t i) -> Status<> {
    if (a->length > 0 && !d->buffers[i].data)
      return err(what + ": buffer " + std::to_string(i) + " is null");
    return ok();
  };

  switch (storage.id) {
    case TypeId::Binary:
    case TypeId::Utf8:
    case TypeId::LargeBinary:
    case TypeId::LargeUtf8: {
      TVX_TRY(need(1));
      int64_t first, last;
      if (storage.id == TypeId::Binary || storage.id == TypeId::Utf8) {
        TVX_TRY(check_offsets<int32_t>(*d, d->buffers[1].data, first, last, what));
      } else {
        TVX_TRY(check_offsets<int64_t>(*d, d->buffers[1].data, first, last, what));
      }
      // Rows that are all empty need no data buffer: with offsets 4, 4, 4 first equals last and a
      // null buffer 2 is fine.
      if (last > first && !d->buffers[2].data) return err(what + ": buffer 2 is null");
      break;
    }
    case TypeId::BinaryView:
    case TypeId::Utf8View: {
      TVX_TRY(need(1));
      // The buffers are validity, views, any number of data buffers, then a list of the data
      // buffers' sizes. With 5 buffers there are 2 data buffers, at positions 2 and 3, and the
      // sizes are at 4.
      const int64_t n_data = a->n_buffers - 3;
      const uint8_t* sizes = d->buffers.back().data;
      if (n_data > 0 && !sizes) return err(what + ": buffer sizes are missing");
      for (int64_t b = 0; b < n_data; ++b) {
        if (read_at<int64_t>(sizes, b) < 0) return err(what + ": negative data buffer size");
        if (read_at<int64_t>(sizes, b) > 0 && !d->buffers[2 + b].data)
          return err(what + ": data buffer " + std::to_string(b) + " is null");
      }
      for (int64_t i = 0; i < a->length; ++i) {
        // The view of a null row is left unchecked, so later code must test validity before
        // following it.
        if (!d->is_valid(i)) continue;
        const uint8_t* v = d->buffers[1].data + (a->offset + i) * 16;
        int32_t len, buf, off;
        std::memcpy(&len, v, 4);
        if (len < 0) return err(what + ": negative view length at row " + std::to_string(i));
        // Up to 12 bytes are stored within the 16-byte view itself. Longer values hold a buffer
        // number at byte 8 and an offset at byte 12.
        if (len <= 12) continue;
        std::memcpy(&buf, v + 8, 4);
        std::memcpy(&off, v + 12, 4);
        if (buf < 0 || buf >= n_data)
          return err(what + ": view at row " + std::to_string(i) + " refers to buffer " +
                     std::to_string(buf) + " of " + std::to_string(n_data));
        // The sum is made in 64 bits; as int32_t, an offset and a length near the maximum would
        // overflow.
        if (off < 0 || int64_t{off} + len > read_at<int64_t>(sizes, buf))
          return err(what + ": view at row " + std::to_string(i) + " lies outside its buffer");
      }
      break;
    }
    case TypeId::List:
    case TypeId::LargeList:
    case TypeId::Map:
    case TypeId::ListView:
    case TypeId::LargeListView:
    case TypeId::FixedSizeList: {
      if (!a->children[0]) return err(what + ": child 0 is null");
      // The child is built before the offsets are checked, since those checks need its length.
      TVX_TRY_ASSIGN(ArrayRef child, build(a->children[0], storage.children[0].type, depth + 1));
      int64_t first, last;
      if (storage.id == TypeId::List || storage.id == TypeId::Map) {
        TVX_TRY(need(1));
        TVX_TRY(check_offsets<int32_t>(*d, d->buffers[1].data, first, last, what));
        if (last > child->length) return err(what + ": offsets exceed the child length");
      } else if (storage.id == TypeId::LargeList) {
        TVX_TRY(need(1));
        TVX_TRY(check_offsets<int64_t>(*d, d->buffers[1].data, first, last, what));
        if (last > child->length) return err(what + ": offsets exceed the child length");
      } else if (storage.id == TypeId::FixedSizeList) {
        // Divides instead of multiplying end by the list size, which could overflow. With list
        // size 3 and 10 child rows, 10 / 3 = 3, so end may be at most 3. Size zero needs no child
        // rows and would divide by zero.
        if (storage.list_size > 0 && end > child->length / storage.list_size)
          return err(what + ": child shorter than the list size requires");
      } else {
        TVX_TRY(need(1));
        TVX_TRY(need(2));
        const bool large = storage.id == TypeId::LargeListView;
        for (int64_t i = 0; i < a->length; ++i) {
          if (!d->is_valid(i)) continue;
          int64_t o = large ? read_at<int64_t>(d->buffers[1].data, a->offset + i)
                            : read_at<int32_t>(d->buffers[1].data, a->offset + i);
          int64_t s = large ? read_at<int64_t>(d->buffers[2].data, a->offset + i)
                            : read_at<int32_t>(d->buffers[2].data, a->offset + i);
          // List views may overlap or come in any order, so each row is checked by itself. Testing
          // o first keeps child->length - o from going negative: with 10 child rows, o = 8 and s =
          // 3 fails because 3 > 2.
          if (o < 0 || s < 0 || o > child->length || s > child->length - o)
            return err(what + ": list view at row " + std::to_string(i) +
                       " lies outside the child");
        }
      }
      if (storage.id == TypeId::Map && child->children.size() == 2 && child->children[0]->null_count > 0)
        return err(what + ": map keys must not be null");
      d->children.push_back(std::move(child));
      break;
    }
    case TypeId::Struct: {
      for (int64_t c = 0; c < a->n_children; ++c) {
        const std::string named = member_prefix(depth, storage.children[c].name);
        if (!a->children[c]) return err(named + what + ": child " + std::to_string(c) + " is null");
        Result<ArrayRef> built = build(a->children[c], storage.children[c].type, depth + 1);
        if (!built.ok()) return err(named + built.error());
        ArrayRef child = std::move(built.value());
        // The struct's offset applies on top of the child's own, so a struct with offset 2 and
        // length 3 needs children of at least 5 rows.
        if (child->length < end)
          return err(what + ": child '" + storage.children[c].name + "' has " +
                     std::to_string(child->length) + " rows, fewer than the " +
                     std::to_string(end) + " required");
        d->children.push_back(std::move(child));
      }
      break;
    }
    case TypeId::Union: {
      TVX_TRY(need(0));
      if (storage.dense_union) TVX_TRY(need(1));
      for (int64_t c = 0; c < a->n_children; ++c) {
        if (!a->children[c]) return err(what + ": child " + std::to_string(c) + " is null");
        TVX_TRY_ASSIGN(ArrayRef child, build(a->children[c], storage.children[c].type, depth + 1));
        // In a sparse union row i is found at the same row of the chosen child, so each child must
        // cover end. A dense union has its own offsets, checked per row below.
        if (!storage.dense_union && child->length < end)
          return err(what + ": child " + std::to_string(c) + " is too short");
        d->children.push_back(std::move(child));
      }
      for (int64_t i = 0; i < a->length; ++i) {
        int8_t code = read_at<int8_t>(d->buffers[0].data, a->offset + i);
        int64_t c = -1;
        // Translates the type id into a child position; an id that is not among the type's codes
        // leaves c at -1.
        for (size_t k = 0; k < storage.type_codes.size(); ++k)
          if (storage.type_codes[k] == code) c = static_cast<int64_t>(k);
        if (c < 0) return err(what + ": unknown type id " + std::to_string(code));
        if (storage.dense_union) {
          int32_t o = read_at<int32_t>(d->buffers[1].data, a->offset + i);
          if (o < 0 || o >= d->children[c]->length)
            return err(what + ": offset out of range at row " + std::to_string(i));
        }
      }
      break;
    }
    case TypeId::RunEndEncoded: {
      for (int64_t c = 0; c < 2; ++c) {
        if (!a->children[c]) return err(what + ": child " + std::to_string(c) + " is null");
        TVX_TRY_ASSIGN(ArrayRef child, build(a->children[c], storage.children[c].type, depth + 1));
        d->children.push_back(std::move(child));
      }
      if (d->children[0]->length != d->children[1]->length)
        return err(what + ": run ends and values differ in length");
      if (a->length > 0 && d->children[0]->length == 0)
        return err(what + ": no runs for a non-empty array");
      // An empty array asks for no coverage, yet its run ends must still be positive and
      // increasing.
      TVX_TRY(check_run_ends(*d->children[0], a->length > 0 ? end : 0, what));
      break;
    }
    case TypeId::Null: break;
    default: {  // fixed-width values
      TVX_TRY(need(1));
      int64_t bits = fixed_bit_width(storage);
      if (bits <= 0) return err(what + ": unsupported layout");
      // Bounds the byte position for wide values. At 128 bits a row takes 16 bytes, so end may
      // reach 2^62 / 16 = 2^58.
      if (bits > 64 && end > (int64_t{1} << 62) / (bits / 8))
        return err(what + ": length plus offset too large");
      break;
    }
  }

  if (is_dict) {
    // The dictionary is built before the indices are checked, as its length is their upper bound.
    TVX_TRY_ASSIGN(ArrayRef dict, build(a->dictionary, *t.dict_value, depth + 1));
    // (the index type was checked to be an integer when the format was read)
    TVX_TRY(visit_integer(storage.id, [&](auto tag) -> Status<> {
      using T = decltype(tag);
      for (int64_t i = 0; i < a->length; ++i) {
        // The index under a null row is not checked and may hold anything.
        if (!d->is_valid(i)) continue;
        const T v = d->value<T>(i);
        int64_t k;
        // uint64_t can hold values that int64_t cannot. Those past the extent limit are turned
        // into -1, so the range test below refuses them, and the message then shows -1. The other
        // index types fit as they are.
        if constexpr (std::is_same_v<T, uint64_t>)
          k = v > static_cast<uint64_t>(kMaxExtent) ? -1 : static_cast<int64_t>(v);
        else
          k = v;
        if (k < 0 || k >= dict->length)
          return err(what + ": dictionary index " + std::to_string(k) + " at row " +
                     std::to_string(i) + " is out of range");
      }
      return ok();
    }));
    d->dictionary = std::move(dict);
  }
  return ArrayRef(std::move(d));
}

}  // namespace

// Takes effect from the next release on; one already under way keeps the copy it took.
void set_producer_release_hook(ProducerReleaseHook hook) { g_release_hook = hook; }

// Takes over *moved whether or not parsing succeeds: the guard releases it on return, and the
// caller's struct is left marked as released.
Result<Field> import_field(ArrowSchema* moved) {
  if (!moved || !moved->release) return err("schema was already released");
  SchemaGuard g(moved);
  SchemaWalk walk;
  return parse_field(&g.s, 0, walk);
}

// A record batch schema arrives as one struct-typed field. Its members become the schema's fields
// and its metadata the schema's metadata, while the outer name and nullability are dropped.
Result<Schema> import_schema(ArrowSchema* moved) {
  if (!moved || !moved->release) return err("schema was already released");
  SchemaGuard g(moved);
  SchemaWalk walk;
  TVX_TRY_ASSIGN(Field f, parse_field(&g.s, 0, walk));
  if (f.type.id != TypeId::Struct)
    return err(std::string(kBatchSchemaNotStruct) + ", got format '" + f.type.format + "'");
  Schema s;
  s.fields = std::move(f.type.children);
  s.metadata = std::move(f.metadata);
  return s;
}

// Takes over *moved even on failure. Once the local owner goes, buffers in the result are what
// keep the producer's array alive; if there are none, as after an error, it is released on return.
Result<ArrayRef> import_array(ArrowArray* moved, const DataType& type) {
  if (!moved || !moved->release) return err("array was already released");
  auto owner = std::make_shared<ImportedArray>();
  owner->a = *moved;
  moved->release = nullptr;
  Importer imp{owner};
  return imp.build(&owner->a, type, 0);
}

// Imports the batch as a struct array made from the schema's fields, then takes its children as
// columns. *moved is consumed on failure too, which is why the branch without a schema releases it
// by hand.
Result<RecordBatch> import_batch(ArrowArray* moved, std::shared_ptr<const Schema> schema) {
  if (!schema) {
    if (moved) release_producer(moved);
    return err("record batch import without schema");
  }
  TVX_TRY_ASSIGN(ArrayRef whole, import_array(moved, struct_of(schema->fields)));
  // Columns have no place for a null at the level of the whole row, so such nulls would be lost.
  if (whole->null_count > 0) return err("a record batch struct array must not hold nulls");
  std::vector<ArrayRef> cols;
  for (const ArrayRef& c : whole->children) {
    // Brings each column to the batch's own rows. With struct offset 2 and length 3, a child of 10
    // rows is sliced to its rows 2 to 4.
    if (whole->offset == 0 && c->length == whole->length)
      cols.push_back(c);
    else
      cols.push_back(slice(c, whole->offset, whole->length));
  }
  return make_batch(std::move(schema), std::move(cols), whole->length);
}

// ---------------------------------------------------------------- stream

StreamReader::StreamReader(ArrowArrayStream* moved) {
  // The stream struct is copied and the caller's marked released, so the producer's callback is
  // left to the destructor here.
  if (moved && moved->release) {
    stream_ = *moved;
    moved->release = nullptr;
  }
}

StreamReader::~StreamReader() {
  release_producer(&stream_);
}

// Prefers the producer's own text and copies it, since the pointer belongs to the stream. Without
// one, code is read as an errno value.
std::string StreamReader::last_error(int code) {
  const char* e = stream_.get_last_error ? stream_.get_last_error(&stream_) : nullptr;
  if (e) return e;
  return "stream error " + std::to_string(code) + " (" + std::strerror(code) + ")";
}

// Fills *out, which the caller must pass zeroed: release_producer reads out->release after a
// failure, and on a struct the producer left untouched it has to be null.
Status<> StreamReader::get_schema(ArrowSchema* out) {
  if (!stream_.release) return err("stream was already released");
  if (!stream_.get_schema) return err("stream has no get_schema callback");
  int rc = stream_.get_schema(&stream_, out);
  if (rc != 0) {
    release_producer(out);
    return err(last_error(rc));
  }
  if (!out->release) return err("stream returned a released schema");
  return ok();
}

// Returns true when *out holds an array and false at the end of the stream. *out must be zeroed
// beforehand, for the same reason as in get_schema.
Result<bool> StreamReader::get_next(ArrowArray* out) {
  if (!stream_.get_next) return err("stream has no get_next callback");
  int rc = stream_.get_next(&stream_, out);
  if (rc != 0) {
    release_producer(out);
    return err(last_error(rc));
  }
  // The producer signals the end by success with a released array. The flag stays set, so next and
  // next_array do not ask again.
  if (!out->release) finished_ = true;
  return !finished_;
}

// Asks the producer once and then shares the cached schema with each batch. A failure is not
// cached, so another call asks again.
Result<std::shared_ptr<const Schema>> StreamReader::schema() {
  if (schema_) return schema_;
  ArrowSchema s{};
  TVX_TRY(get_schema(&s));
  TVX_TRY_ASSIGN(Schema sc, import_schema(&s));
  schema_ = std::make_shared<const Schema>(std::move(sc));
  return schema_;
}

// Yields the next batch, or an empty optional at the end. The schema comes first because the
// arrays carry no types of their own.
Result<std::optional<RecordBatch>> StreamReader::next() {
  TVX_TRY_ASSIGN(std::shared_ptr<const Schema> sc, schema());
  if (finished_) return std::optional<RecordBatch>();
  ArrowArray a{};
  TVX_TRY_ASSIGN(const bool more, get_next(&a));
  if (!more) return std::optional<RecordBatch>();
  TVX_TRY_ASSIGN(RecordBatch b, import_batch(&a, sc));
  return std::optional<RecordBatch>(std::move(b));
}

// The counterpart of schema() for streams whose items are plain arrays: the top type may be
// anything, not just a struct. It has its own cache.
Result<Field> StreamReader::field() {
  if (field_) return *field_;
  ArrowSchema s{};
  TVX_TRY(get_schema(&s));
  TVX_TRY_ASSIGN(Field f, import_field(&s));
  field_ = std::move(f);
  return *field_;
}

// Like next, but each item is imported with the stream's field type as a single array. Both
// methods advance the same stream and share finished_.
Result<std::optional<ArrayRef>> StreamReader::next_array() {
  TVX_TRY_ASSIGN(const Field f, field());
  if (finished_) return std::optional<ArrayRef>();
  ArrowArray a{};
  TVX_TRY_ASSIGN(const bool more, get_next(&a));
  if (!more) return std::optional<ArrayRef>();
  TVX_TRY_ASSIGN(ArrayRef array, import_array(&a, f.type));
  return std::optional<ArrayRef>(std::move(array));
}

// Collects batches until next returns an empty optional. An error part way through returns that
// error, and the batches read so far are dropped.
Result<std::vector<RecordBatch>> StreamReader::read_all() {
  std::vector<RecordBatch> out;
  while (true) {
    TVX_TRY_ASSIGN(std::optional<RecordBatch> b, next());
    if (!b) return out;
    out.push_back(std::move(*b));
  }
}

}  // namespace tvx::arrow
