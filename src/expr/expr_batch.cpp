/*
 * Evaluates an expression over a whole record batch and returns truth bytes, a bitmap, kept row
 * numbers, row values or a column. Program flattens the tree into nodes, children first, and runs
 * them a block of 256 rows at a time; a node hands its parent a Lane of pointers into its own
 * buffers, the program's constants or the column itself. build must succeed before run, and a Lane
 * holds only until the next run. When a node's kind cannot be fixed for the whole batch, or text
 * would have to be made, build refuses and the callers go row by row through evaluate_expr, so
 * both paths must agree.
 */
#include "expr/expr_batch.hpp"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "base/limits.hpp"
#include "base/panic.hpp"
#include "base/parallel.hpp"
#include "json/number_text.hpp"
#include "arrow/buffer_pool.hpp"

namespace tvx::expr {

namespace {

using arrow::acquire_buffer;
using arrow::ArrayData;
using arrow::as_arrow_buffer;
using arrow::RecordBatch;
using arrow::TypeId;

// How a column reads as a datum.
// Every string layout reads as text (Utf8 through direct offsets, the others through the
// array's text reader) and every integer width as a number, so data exported with large or
// view strings, dictionaries or narrow/unsigned integers is seen as it is.
enum class ColKind : uint8_t {
  None, F64, F32, I8, I16, I32, I64, U8, U16, U32, U64, TsSec, TsMs, TsUs, TsNs, D32, D64, Bool, Utf8,
  Text
};

// Chooses how raw slots will be read, from the schema's type alone. A type that ends in None reads
// as null on each row instead of failing, for example a dictionary whose values are not strings.
ColKind col_kind(const arrow::DataType& t) {
  switch (t.id) {
    case TypeId::Float64: return ColKind::F64;
    case TypeId::Float32: return ColKind::F32;
    case TypeId::Int8: return ColKind::I8;
    case TypeId::Int16: return ColKind::I16;
    case TypeId::Int32: return ColKind::I32;
    case TypeId::Int64: return ColKind::I64;
    case TypeId::UInt8: return ColKind::U8;
    case TypeId::UInt16: return ColKind::U16;
    case TypeId::UInt32: return ColKind::U32;
    case TypeId::UInt64: return ColKind::U64;
    case TypeId::Boolean: return ColKind::Bool;
    case TypeId::Utf8: return ColKind::Utf8;
    case TypeId::LargeUtf8:
    case TypeId::Utf8View: return ColKind::Text;
    case TypeId::Dictionary:
      return t.dict_value && t.dict_index && arrow::is_string(t.dict_value->id) ? ColKind::Text
                                                                              : ColKind::None;
    case TypeId::Date32: return ColKind::D32;
    case TypeId::Date64: return ColKind::D64;
    case TypeId::Timestamp:
      switch (t.unit) {
        case arrow::TimeUnit::Second: return ColKind::TsSec;
        case arrow::TimeUnit::Millisecond: return ColKind::TsMs;
        case arrow::TimeUnit::Microsecond: return ColKind::TsUs;
        case arrow::TimeUnit::Nanosecond: return ColKind::TsNs;
      }
      return ColKind::None;
    default: return ColKind::None;
  }
}


// Borrows the array from the batch, so the batch must outlive every Column, Program and RowContext
// made from it.
struct Column {
  const ArrayData* data = nullptr;  // null: no such column
  ColKind kind = ColKind::None;
};

// Finds a column once so that row and block readers can index it without further checks. An
// unknown name or an absent array gives an empty Column, which reads as null.
Column resolve(const RecordBatch& batch, std::string_view name) {
  if (!batch.schema) return {};
  const auto pos = batch.schema->find(name);
  if (!pos || *pos >= batch.columns.size() || !batch.columns[*pos]) return {};
  const ArrayData* a = batch.columns[*pos].get();
  // The readers run up to num_rows with no bounds check of their own, so a short array has to stop
  // here. A longer one is accepted.
  if (a->length < batch.num_rows) panic("expression column shorter than its record batch");
  const ColKind k = col_kind(batch.schema->fields[*pos].type);
  // Text columns are read through the array's own layout; a schema that disagrees with it
  // (never produced by the import) reads as Null rather than misreading buffers.
  if (k == ColKind::Text && !type_equals(a->type, batch.schema->fields[*pos].type)) return {};
  // text_row_valid and text_at go through the dictionary, so an array without one has nothing to
  // read and counts as a missing column.
  if (k == ColKind::Text && a->type.id == TypeId::Dictionary && !a->dictionary) return {};
  return {a, k};
}

// Least significant bit first, as Arrow packs bitmaps: i = 10 reads byte 1, bit 2. The caller adds
// the array's offset to i.
inline bool bit_at(const uint8_t* bits, int64_t i) { return (bits[i >> 3] >> (i & 7)) & 1; }

// Validity bitmap, or null when every row is valid.
const uint8_t* validity_of(const ArrayData& a) {
  if (a.null_count == 0 || a.buffers.empty()) return nullptr;
  return a.buffers[0].data;
}

// Number of a numeric row (valid rows only).
double number_at(const ArrayData& a, ColKind k, int64_t row) {
  // Times and dates come out in milliseconds, whatever their unit: a Date32 of 2 gives 172800000,
  // and 1500 microseconds give 1.5. Program::field repeats these scales for blocks, so a change
  // here must be made there too or the two paths will disagree. 64-bit integers beyond 2^53 are
  // rounded: 9007199254740993 reads as 9007199254740992.
  switch (k) {
    case ColKind::F64: return a.value<double>(row);
    case ColKind::F32: return static_cast<double>(a.value<float>(row));
    case ColKind::I8: return static_cast<double>(a.value<int8_t>(row));
    case ColKind::I16: return static_cast<double>(a.value<int16_t>(row));
    case ColKind::I32: return static_cast<double>(a.value<int32_t>(row));
    case ColKind::I64: return static_cast<double>(a.value<int64_t>(row));
    case ColKind::U8: return static_cast<double>(a.value<uint8_t>(row));
    case ColKind::U16: return static_cast<double>(a.value<uint16_t>(row));
    case ColKind::U32: return static_cast<double>(a.value<uint32_t>(row));
    case ColKind::U64: return static_cast<double>(a.value<uint64_t>(row));
    case ColKind::TsSec: return static_cast<double>(a.value<int64_t>(row)) * 1000.0;
    case ColKind::TsMs: return static_cast<double>(a.value<int64_t>(row));
    case ColKind::D32: return static_cast<double>(a.value<int32_t>(row)) * 86400000.0;
    case ColKind::D64: return static_cast<double>(a.value<int64_t>(row));
    case ColKind::TsUs: return static_cast<double>(a.value<int64_t>(row)) / 1000.0;
    case ColKind::TsNs: return static_cast<double>(a.value<int64_t>(row)) / 1000000.0;
    default: panic("number_at: not a numeric column");
  }
}

// A text row is null when its slot is null or, in a dictionary, its dictionary value is.
bool text_row_valid(const ArrayData& a, int64_t row) {
  if (!a.is_valid(row)) return false;
  if (a.type.id == TypeId::Dictionary) {
    const int64_t k = a.dict_index_at(row);
    // The index is checked only once the slot is known to be valid, since the index stored under a
    // null slot carries no meaning.
    if (k < 0 || k >= a.dictionary->length) panic("dictionary index out of range");
    return a.dictionary->is_valid(k);
  }
  return true;
}

// Reads one cell for the row path. Nulls are settled before any typed read, and Text has its own
// test because a valid slot can still point at a null dictionary value. The row is not range
// checked here; callers do that.
ExprValue value_at(const Column& c, int64_t row) {
  if (!c.data || c.kind == ColKind::None) return ExprValue::null();
  if (c.kind == ColKind::Text) {
    if (!text_row_valid(*c.data, row)) return ExprValue::null();
    return ExprValue::str(std::string(c.data->text_at(row)));
  }
  if (!c.data->is_valid(row)) return ExprValue::null();
  switch (c.kind) {
    case ColKind::Bool: return ExprValue::boolean_value(c.data->bool_value(row));
    case ColKind::Utf8: return ExprValue::str(std::string(c.data->string_at(row)));
    default: return ExprValue::num(number_at(*c.data, c.kind, row));
  }
}

// Gathers the distinct field names in the order they are first met, so each column is resolved
// once per batch: datum.a + datum.b * datum.a gives a, b. Leaves without operands fall through the
// loop with nothing to do.
void collect_fields(const Expr& e, std::vector<std::string>& out) {
  if (e.kind == ExprKind::Field) {
    for (const auto& n : out)
      if (n == e.path.front()) return;
    out.push_back(e.path.front());
    return;
  }
  for (const ExprPtr* p : {&e.a, &e.b, &e.c})
    if (*p) collect_fields(**p, out);
}

// Row lookup over the columns an expression names, resolved once.
struct RowContext {
  // The columns are fixed for the batch; the caller moves only `row` between evaluations.
  std::vector<std::pair<std::string, Column>> fields;
  int64_t row = 0;
};

// Has the ExprFieldLookup signature, so ctx must point to a RowContext. The scan is linear over
// the names used by one expression, and a name not in the list reads as null.
ExprValue row_lookup(const void* ctx, std::string_view name) {
  const auto* c = static_cast<const RowContext*>(ctx);
  for (const auto& [n, col] : c->fields)
    if (n == name) return value_at(col, c->row);
  return ExprValue::null();
}

// ---------------------------------------------------------------- block-wise program

constexpr int64_t kBlock = 256;

// The kind is fixed per node for the whole batch, not per row. Null here means that every row is
// null; single null rows inside the other kinds are marked in Lane::nulls.
enum class VKind : uint8_t { Num, Bool, Str, Null };

// One node's values over the current block. Num rows hold to_number (NaN on null rows),
// Bool rows 0/1 (0 on null rows); `nulls` marks Null rows (absent: none).
struct Lane {
  // Only the pointers that fit the kind are set, and they may lead into the column, a node's
  // buffers or the program's constants, so a reader must not write through them or keep them past
  // the next run.
  VKind vk = VKind::Null;
  const double* num = nullptr;
  const uint8_t* bits = nullptr;
  const uint8_t* nulls = nullptr;
  // Str: a Utf8 column slice, another text layout read through the array, or one literal.
  const int32_t* offsets = nullptr;
  const char* chars = nullptr;
  const ArrayData* array = nullptr;
  // Needed with `array` only, which is indexed by row of the column; `offsets` has already been
  // moved to the block's first row.
  int64_t start = 0;
  bool scalar = false;
  std::string_view text;

  // i counts from the start of the block. Callers test `nulls` first, because the text under a
  // null row is not meaningful.
  std::string_view str(int64_t i) const {
    if (scalar) return text;
    if (array) return array->text_at(start + i);
    return {chars + offsets[i], static_cast<size_t>(offsets[i + 1] - offsets[i])};
  }
};

// One flattened tree node with the buffers it writes on each block. Every buffer holds kBlock
// entries and is sized in compile, so running a block allocates nothing here.
struct Node {
  ExprKind kind = ExprKind::Literal;
  ExprBinaryOp op = ExprBinaryOp::Add;
  VKind vk = VKind::Null;
  // Positions in Program::nodes_ rather than pointers, since that vector may move its nodes while
  // it grows. For a conditional, c is the condition and a and b are the two branches.
  int a = -1, b = -1, c = -1;
  Column col;           // Field
  std::string text;     // Str literal
  // num and bits hold the node's result; ta, tb, ua and ub receive operands converted to numbers
  // or truth bytes, so a conversion never overwrites the operand's own lane.
  std::vector<double> num, ta, tb;
  std::vector<uint8_t> bits, nulls, ua, ub;
};

// An expression compiled against one batch. It depends on the batch as well as the text, because
// column types decide node kinds and nodes keep pointers to the arrays. run writes into the nodes,
// so one Program must not be run by two threads at once.
class Program {
 public:
  Program() : nan_(kBlock, std::nan("")), zero_(kBlock, 0), one_(kBlock, 1) {}

  // Returns false when some node has no single kind for blocks. The refusal covers the whole
  // expression: one text join deep inside sends all of it to the row path.
  bool build(const Expr& e, const RecordBatch& batch) {
    auto r = compile(e, batch);
    if (!r) return false;
    root_ = *r;
    return true;
  }

  VKind root_kind() const { return nodes_[static_cast<size_t>(root_)].vk; }
  // len must lie in 1..kBlock and start + len within the batch. The lane returned is overwritten
  // by the next call.
  Lane run(int64_t start, int64_t len) { return eval(root_, start, len); }

  // Truthiness of a lane, 0/1 per row.
  const uint8_t* truthy(const Lane& l, uint8_t* tmp, int64_t len) const {
    // The result may be the lane's own bytes or a shared constant instead of tmp, so callers must
    // use the returned pointer. Bool lanes pass through untouched because their null rows already
    // hold 0.
    switch (l.vk) {
      case VKind::Bool: return l.bits;
      case VKind::Null: return zero_.data();
      case VKind::Num:
        for (int64_t i = 0; i < len; ++i) {
          const double v = l.num[i];
          // NaN differs from 0 but not from nothing: v == v is false for it, so NaN gives 0, and
          // with it null rows, which are stored as NaN. The single & keeps the loop free of
          // branches.
          tmp[i] = static_cast<uint8_t>((v != 0.0) & (v == v));
        }
        return tmp;
      case VKind::Str:
        for (int64_t i = 0; i < len; ++i)
          tmp[i] = static_cast<uint8_t>(!(l.nulls && l.nulls[i]) && !l.str(i).empty());
        return tmp;
    }
    return zero_.data();
  }

 private:
  // Children are added before their parent, so a child's index is always smaller. Growing the
  // vector invalidates references from node(), which is why compile copies kinds out of nodes
  // instead of holding a Node&.
  std::optional<int> add(Node n) {
    nodes_.push_back(std::move(n));
    return static_cast<int>(nodes_.size() - 1);
  }
  Node& node(int id) { return nodes_[static_cast<size_t>(id)]; }

  static void scratch(Node& n) {
    n.num.assign(kBlock, 0.0);
    n.bits.assign(kBlock, 0);
  }

  // Walks the tree bottom up, fixes each node's kind from its operands and sizes its buffers. An
  // empty result travels straight up through every caller and makes build fail.
  std::optional<int> compile(const Expr& e, const RecordBatch& batch) {
    Node n;
    n.kind = e.kind;
    switch (e.kind) {
      case ExprKind::Literal:
        switch (e.literal.kind) {
          case ExprValueKind::Number:
            n.vk = VKind::Num;
            // The constant is spread over a full block once, so operators read literals and
            // columns with the same loop and eval only hands out the pointer.
            n.num.assign(kBlock, e.literal.number);
            break;
          case ExprValueKind::Bool:
            n.vk = VKind::Bool;
            n.bits.assign(kBlock, e.literal.boolean ? 1 : 0);
            break;
          case ExprValueKind::Str:
            n.vk = VKind::Str;
            n.text = e.literal.text;
            break;
          case ExprValueKind::Null: n.vk = VKind::Null; break;
        }
        return add(std::move(n));
      case ExprKind::Field:
        n.col = resolve(batch, e.path.front());
        if (!n.col.data || n.col.kind == ColKind::None) {
          // A missing or unreadable column makes the node null for all rows, so the same text can
          // compile to other kinds, or be refused, on another batch.
          n.vk = VKind::Null;
        } else if (n.col.kind == ColKind::Bool) {
          n.vk = VKind::Bool;
          n.bits.assign(kBlock, 0);
          n.nulls.assign(kBlock, 0);
        } else if (n.col.kind == ColKind::Utf8 || n.col.kind == ColKind::Text) {
          n.vk = VKind::Str;
          n.nulls.assign(kBlock, 0);
        } else {
          n.vk = VKind::Num;
          n.num.assign(kBlock, 0.0);
          n.nulls.assign(kBlock, 0);
        }
        return add(std::move(n));
      case ExprKind::Neg:
      case ExprKind::Not: {
        auto a = compile(*e.a, batch);
        if (!a) return std::nullopt;
        n.a = *a;
        n.vk = e.kind == ExprKind::Neg ? VKind::Num : VKind::Bool;
        scratch(n);
        n.ta.assign(kBlock, 0.0);
        n.ua.assign(kBlock, 0);
        return add(std::move(n));
      }
      case ExprKind::Binary: {
        auto a = compile(*e.a, batch);
        if (!a) return std::nullopt;
        auto b = compile(*e.b, batch);
        if (!b) return std::nullopt;
        n.a = *a;
        n.b = *b;
        n.op = e.op;
        const VKind ka = node(*a).vk, kb = node(*b).vk;
        switch (e.op) {
          case ExprBinaryOp::Add:
            // Joining would need new strings for each row, and lanes only point at existing text.
            // So datum.name + 1 goes to the row path, while datum.name - 1 compiles, with the text
            // read as NaN.
            if (ka == VKind::Str || kb == VKind::Str) return std::nullopt;  // text join
            n.vk = VKind::Num;
            break;
          case ExprBinaryOp::Sub:
          case ExprBinaryOp::Mul:
          case ExprBinaryOp::Div:
          case ExprBinaryOp::Mod: n.vk = VKind::Num; break;
          // Comparisons and the logical operators both end as 0/1 bytes; And and Or give a boolean
          // here, not one of their operands.
          default: n.vk = VKind::Bool; break;
        }
        scratch(n);
        n.ta.assign(kBlock, 0.0);
        n.tb.assign(kBlock, 0.0);
        n.ua.assign(kBlock, 0);
        n.ub.assign(kBlock, 0);
        return add(std::move(n));
      }
      case ExprKind::Conditional: {
        // The tree stores a ? b : c, but the node keeps the condition in c and the branches in a
        // and b. Mixing the two orders up would swap a branch with the condition.
        auto c = compile(*e.a, batch);
        if (!c) return std::nullopt;
        auto a = compile(*e.b, batch);
        if (!a) return std::nullopt;
        auto b = compile(*e.c, batch);
        if (!b) return std::nullopt;
        n.c = *c;
        n.a = *a;
        n.b = *b;
        const VKind ka = node(*a).vk, kb = node(*b).vk;
        // A null branch takes the kind of the other one: datum.qty > 0 ? datum.price : null with a
        // numeric price is Num with some null rows. A number against a boolean, as in x ? 1 :
        // true, has no single kind and is refused.
        if (ka == kb && ka != VKind::Str) n.vk = ka;
        else if (ka == VKind::Null && kb != VKind::Str) n.vk = kb;
        else if (kb == VKind::Null && ka != VKind::Str) n.vk = ka;
        else return std::nullopt;  // branches of different kinds, or texts
        scratch(n);
        // Besides fields, only conditionals need a null mask. The other operators turn null
        // operands into NaN or a plain 0/1, so their results hold no null rows.
        n.nulls.assign(kBlock, 0);
        n.ta.assign(kBlock, 0.0);
        n.tb.assign(kBlock, 0.0);
        n.ua.assign(kBlock, 0);
        return add(std::move(n));
      }
    }
    return std::nullopt;
  }

  Lane null_lane() const {
    Lane l;
    l.vk = VKind::Null;
    // Both num and bits are filled so that a null branch of a conditional can be read like its
    // partner, whether that is Num or Bool. Without bits, the Bool pick in eval would follow a
    // null pointer.
    l.num = nan_.data();
    l.bits = zero_.data();
    l.nulls = one_.data();
    return l;
  }

  // to_number of a lane.
  const double* number(const Lane& l, double* tmp, int64_t len) const {
    // As with truthy, tmp is only written for Bool lanes, and the returned pointer is the one to
    // use. Text reads as NaN whatever it contains, so '3' * 2 is NaN.
    switch (l.vk) {
      case VKind::Num: return l.num;
      case VKind::Str:
      case VKind::Null: return nan_.data();
      case VKind::Bool:
        if (!l.nulls) {
          for (int64_t i = 0; i < len; ++i) tmp[i] = l.bits[i] ? 1.0 : 0.0;
        } else {
          const double nan = std::nan("");
          for (int64_t i = 0; i < len; ++i) tmp[i] = l.nulls[i] ? nan : (l.bits[i] ? 1.0 : 0.0);
        }
        return tmp;
    }
    return nan_.data();
  }

  // Fills the null mask from a validity bitmap; false when every row is valid.
  static bool load_nulls(const ArrayData& a, int64_t start, int64_t len, uint8_t* nulls) {
    const uint8_t* v = validity_of(a);
    if (!v) return false;
    // A sliced array shares its parent's bitmap, so its row 0 sits at bit a.offset. Arrow sets a
    // bit for a valid row; the mask is the inverse, 1 for null.
    const int64_t base = a.offset + start;
    for (int64_t i = 0; i < len; ++i) nulls[i] = static_cast<uint8_t>(!bit_at(v, base + i));
    return true;
  }

  // Loads one block of a column. Where the layout allows it, the lane points straight into Arrow
  // memory; otherwise the values are converted into the node's buffers. Null rows must leave here
  // as NaN or 0, since later steps rely on that without looking at the mask.
  Lane field(Node& n, int64_t start, int64_t len) {
    if (n.vk == VKind::Null) return null_lane();
    const ArrayData& a = *n.col.data;
    Lane l;
    l.vk = n.vk;
    if (n.col.kind == ColKind::Text) {
      bool any = false;
      for (int64_t i = 0; i < len; ++i) {
        const bool null = !text_row_valid(a, start + i);
        n.nulls[static_cast<size_t>(i)] = static_cast<uint8_t>(null);
        any |= null;
      }
      // The pointer stays null for a block without null rows, which lets compare and the
      // conditional skip their null handling.
      if (any) l.nulls = n.nulls.data();
      l.array = &a;
      l.start = start;
      return l;
    }
    const bool has_nulls = load_nulls(a, start, len, n.nulls.data());
    if (has_nulls) l.nulls = n.nulls.data();
    const int64_t base = a.offset + start;
    switch (n.col.kind) {
      case ColKind::Bool: {
        // A bit offset cannot be added to a byte pointer, so the bitmap is indexed with the full
        // base, unlike the typed buffers below.
        const uint8_t* vb = a.buffers[1].data;
        uint8_t* out = n.bits.data();
        for (int64_t i = 0; i < len; ++i) out[i] = static_cast<uint8_t>(bit_at(vb, base + i));
        // The value bit under a null row may be anything. Clearing it keeps the rule that null
        // rows hold 0, which truthy depends on when it returns the bytes as they are.
        if (has_nulls)
          for (int64_t i = 0; i < len; ++i) out[i] &= static_cast<uint8_t>(!n.nulls[i]);
        l.bits = out;
        return l;
      }
      case ColKind::Utf8:
        // Only the offsets pointer is moved to the block. The offsets count from the start of the
        // character buffer, so moving chars as well would shift the text twice.
        l.offsets = reinterpret_cast<const int32_t*>(a.buffers[1].data) + base;
        l.chars = reinterpret_cast<const char*>(a.buffers[2].data);
        return l;
      case ColKind::F64:
        if (!has_nulls) {
          // No copy is needed: with no nulls to overwrite, the column's own memory already has the
          // form of a Num lane.
          l.num = reinterpret_cast<const double*>(a.buffers[1].data) + base;
          return l;
        }
        // The column must stay unchanged, so the values are copied before NaN is written over the
        // null rows below.
        std::memcpy(n.num.data(), reinterpret_cast<const double*>(a.buffers[1].data) + base,
                    static_cast<size_t>(len) * sizeof(double));
        break;
      default: {
        double* out = n.num.data();
        // The tag only carries the slot type; its value is unused. Microseconds and nanoseconds
        // are divided, not multiplied by 0.001 or 0.000001, because those factors have no exact
        // double and the results could differ from number_at in the last bit.
        auto conv = [&](auto tag, double scale, bool divide) {
          using T = decltype(tag);
          const T* src = reinterpret_cast<const T*>(a.buffers[1].data) + base;
          if (scale == 1.0) {
            for (int64_t i = 0; i < len; ++i) out[i] = static_cast<double>(src[i]);
          } else if (divide) {
            for (int64_t i = 0; i < len; ++i) out[i] = static_cast<double>(src[i]) / scale;
          } else {
            for (int64_t i = 0; i < len; ++i) out[i] = static_cast<double>(src[i]) * scale;
          }
        };
        switch (n.col.kind) {
          case ColKind::F32: conv(float{}, 1.0, false); break;
          case ColKind::I8: conv(int8_t{}, 1.0, false); break;
          case ColKind::I16: conv(int16_t{}, 1.0, false); break;
          case ColKind::I32: conv(int32_t{}, 1.0, false); break;
          case ColKind::U8: conv(uint8_t{}, 1.0, false); break;
          case ColKind::U16: conv(uint16_t{}, 1.0, false); break;
          case ColKind::U32: conv(uint32_t{}, 1.0, false); break;
          case ColKind::U64: conv(uint64_t{}, 1.0, false); break;
          case ColKind::I64:
          case ColKind::D64:
          case ColKind::TsMs: conv(int64_t{}, 1.0, false); break;
          case ColKind::D32: conv(int32_t{}, 86400000.0, false); break;
          case ColKind::TsSec: conv(int64_t{}, 1000.0, false); break;
          case ColKind::TsUs: conv(int64_t{}, 1000.0, true); break;
          case ColKind::TsNs: conv(int64_t{}, 1000000.0, true); break;
          default: panic("expr column kind out of range");
        }
        break;
      }
    }
    if (has_nulls) {
      const double nan = std::nan("");
      for (int64_t i = 0; i < len; ++i)
        if (n.nulls[i]) n.num[static_cast<size_t>(i)] = nan;
    }
    l.num = n.num.data();
    return l;
  }

  static void compare_numbers(ExprBinaryOp op, const double* x, const double* y, uint8_t* out,
                              int64_t len) {
    // The operator is chosen once per block, outside the loops. NaN on either side makes every
    // comparison false except Ne, which is true, even for NaN against NaN.
    switch (op) {
      case ExprBinaryOp::Gt: for (int64_t i = 0; i < len; ++i) out[i] = x[i] > y[i]; break;
      case ExprBinaryOp::Gte: for (int64_t i = 0; i < len; ++i) out[i] = x[i] >= y[i]; break;
      case ExprBinaryOp::Lt: for (int64_t i = 0; i < len; ++i) out[i] = x[i] < y[i]; break;
      case ExprBinaryOp::Lte: for (int64_t i = 0; i < len; ++i) out[i] = x[i] <= y[i]; break;
      case ExprBinaryOp::Eq: for (int64_t i = 0; i < len; ++i) out[i] = x[i] == y[i]; break;
      case ExprBinaryOp::Ne: for (int64_t i = 0; i < len; ++i) out[i] = !(x[i] == y[i]); break;
      default: panic("compare_numbers: not a comparison");
    }
  }

  // c is the sign of a three-way text comparison: "north" against "south" gives a negative c, so
  // Lt, Lte and Ne hold.
  static bool order_holds(ExprBinaryOp op, int c) {
    switch (op) {
      case ExprBinaryOp::Gt: return c > 0;
      case ExprBinaryOp::Gte: return c >= 0;
      case ExprBinaryOp::Lt: return c < 0;
      case ExprBinaryOp::Lte: return c <= 0;
      case ExprBinaryOp::Eq: return c == 0;
      default: return c != 0;
    }
  }

  // Fills n.bits for the six comparison operators. Pairs are split by kind: two texts compare by
  // content, a text against anything else can match only through nulls, and the rest compare as
  // numbers.
  void compare(Node& n, const Lane& la, const Lane& lb, int64_t len) {
    uint8_t* out = n.bits.data();
    const ExprBinaryOp op = n.op;
    const bool eq = op == ExprBinaryOp::Eq, ne = op == ExprBinaryOp::Ne;
    const uint8_t* na = la.nulls;
    const uint8_t* nb = lb.nulls;
    if (la.vk == VKind::Str && lb.vk == VKind::Str) {
      for (int64_t i = 0; i < len; ++i) {
        const bool a_null = na && na[i], b_null = nb && nb[i];
        if (a_null || b_null) {
          const bool both = a_null && b_null;
          // Null equals only null. Null == null is true and null != 'a' is true, while every
          // ordering with a null is false, null >= null included.
          out[i] = eq ? both : ne ? !both : false;
        } else {
          out[i] = order_holds(op, la.str(i).compare(lb.str(i)));
        }
      }
      return;
    }
    if (la.vk == VKind::Str || lb.vk == VKind::Str) {
      // A text against a number or boolean: NaN on one side; only the null rule can match.
      for (int64_t i = 0; i < len; ++i) {
        const bool both = (na && na[i]) && (nb && nb[i]);
        out[i] = eq ? both : ne ? !both : false;
      }
      return;
    }
    const double* x = number(la, n.ta.data(), len);
    const double* y = number(lb, n.tb.data(), len);
    compare_numbers(op, x, y, out, len);
    // Ordering operators are left alone, as NaN has already made them false on null rows. If
    // either side has no mask, no row can be null on both, so the fix-up is skipped.
    if ((eq || ne) && na && nb) {
      // Null equals null; null rows already read as NaN on their own side.
      for (int64_t i = 0; i < len; ++i)
        if (na[i] & nb[i]) out[i] = eq;
    }
  }

  // Evaluates operands first, then this node, for rows start to start + len. The reference n stays
  // good through the recursion because nodes_ no longer grows after build. Sibling lanes never
  // overlap, as each node writes only to its own buffers, even when two nodes read the same
  // column.
  Lane eval(int id, int64_t start, int64_t len) {
    Node& n = node(id);
    Lane l;
    l.vk = n.vk;
    switch (n.kind) {
      case ExprKind::Literal:
        switch (n.vk) {
          case VKind::Num: l.num = n.num.data(); return l;
          case VKind::Bool: l.bits = n.bits.data(); return l;
          case VKind::Str:
            l.scalar = true;
            l.text = n.text;
            return l;
          case VKind::Null: return null_lane();
        }
        return null_lane();
      case ExprKind::Field: return field(n, start, len);
      case ExprKind::Neg: {
        const Lane a = eval(n.a, start, len);
        const double* x = number(a, n.ta.data(), len);
        double* out = n.num.data();
        for (int64_t i = 0; i < len; ++i) out[i] = -x[i];
        l.num = out;
        return l;
      }
      case ExprKind::Not: {
        const Lane a = eval(n.a, start, len);
        const uint8_t* t = truthy(a, n.ua.data(), len);
        uint8_t* out = n.bits.data();
        for (int64_t i = 0; i < len; ++i) out[i] = !t[i];
        l.bits = out;
        return l;
      }
      case ExprKind::Binary: {
        const Lane a = eval(n.a, start, len);
        // Both sides are computed even for && and ||. Evaluation has no side effects and cannot
        // fail on a value, so skipping the right side would change nothing but the cost.
        const Lane b = eval(n.b, start, len);
        switch (n.op) {
          case ExprBinaryOp::And:
          case ExprBinaryOp::Or: {
            const uint8_t* ta = truthy(a, n.ua.data(), len);
            const uint8_t* tb = truthy(b, n.ub.data(), len);
            uint8_t* out = n.bits.data();
            if (n.op == ExprBinaryOp::And)
              for (int64_t i = 0; i < len; ++i) out[i] = ta[i] & tb[i];
            else
              for (int64_t i = 0; i < len; ++i) out[i] = ta[i] | tb[i];
            l.bits = out;
            return l;
          }
          case ExprBinaryOp::Add:
          case ExprBinaryOp::Sub:
          case ExprBinaryOp::Mul:
          case ExprBinaryOp::Div:
          case ExprBinaryOp::Mod: {
            const double* x = number(a, n.ta.data(), len);
            const double* y = number(b, n.tb.data(), len);
            double* out = n.num.data();
            const double nan = std::nan("");
            // Null operands arrive as NaN, so null + 1 is the number NaN, not null, and the lane
            // gets no mask.
            switch (n.op) {
              case ExprBinaryOp::Add: for (int64_t i = 0; i < len; ++i) out[i] = x[i] + y[i]; break;
              case ExprBinaryOp::Sub: for (int64_t i = 0; i < len; ++i) out[i] = x[i] - y[i]; break;
              case ExprBinaryOp::Mul: for (int64_t i = 0; i < len; ++i) out[i] = x[i] * y[i]; break;
              case ExprBinaryOp::Div:
                // Branch-free so the loop vectorises: divide, then NaN where the divisor is 0.
                for (int64_t i = 0; i < len; ++i) {
                  const double q = x[i] / y[i];
                  out[i] = y[i] == 0.0 ? nan : q;
                }
                break;
              default:
                // The result takes the sign of the dividend: -7 % 3 is -1. A divisor of 0 or -0
                // gives NaN.
                for (int64_t i = 0; i < len; ++i) out[i] = y[i] == 0.0 ? nan : std::fmod(x[i], y[i]);
                break;
            }
            l.num = out;
            return l;
          }
          default:
            compare(n, a, b, len);
            l.bits = n.bits.data();
            return l;
        }
      }
      case ExprKind::Conditional: {
        const Lane cl = eval(n.c, start, len);
        const uint8_t* t = truthy(cl, n.ua.data(), len);
        if (n.vk == VKind::Null) return null_lane();
        // Both branches are pure, so evaluating both and picking per row is the same as
        // evaluating only the chosen one.
        const Lane a = eval(n.a, start, len);
        const Lane b = eval(n.b, start, len);
        if (n.vk == VKind::Num) {
          const double* x = number(a, n.ta.data(), len);
          const double* y = number(b, n.tb.data(), len);
          double* out = n.num.data();
          for (int64_t i = 0; i < len; ++i) out[i] = t[i] ? x[i] : y[i];
          l.num = out;
        } else {
          uint8_t* out = n.bits.data();
          // Read directly, without number or truthy: compile allows only Bool or Null branches
          // here, and a Null lane supplies zeros.
          for (int64_t i = 0; i < len; ++i) out[i] = t[i] ? a.bits[i] : b.bits[i];
          l.bits = out;
        }
        if (a.nulls || b.nulls) {
          uint8_t* nl = n.nulls.data();
          for (int64_t i = 0; i < len; ++i)
            nl[i] = t[i] ? (a.nulls ? a.nulls[i] : 0) : (b.nulls ? b.nulls[i] : 0);
          l.nulls = nl;
        }
        return l;
      }
    }
    panic("expr node kind out of range");
  }

  std::vector<Node> nodes_;
  int root_ = -1;
  std::vector<double> nan_;
  std::vector<uint8_t> zero_, one_;
};

// Rows per chunk on the worker pool: a whole number of blocks, so that a chunk starts on a
// byte of a bitmap, and fixed, so that nothing depends on the number of threads.
constexpr int64_t kChunkRows = 128 * kBlock;

// Calls f(program, lane, start, len) for each block of the batch, in row order within a
// chunk and the chunks on the worker pool; each chunk runs a program of its own, built from
// `expr` (which `compiled` has shown to compile). Writes of f must stay in its rows.
template <class F>
void for_each_block(const Expr& expr, const RecordBatch& batch, F&& f) {
  // 70000 rows make (70000 + 32767) / 32768 = 3 chunks, the last covering 65536 to 69999 and
  // ending in a block of 112 rows. An empty batch gives 0 chunks, and f is not called.
  const int64_t n = batch.num_rows;
  const size_t chunks = static_cast<size_t>((n + kChunkRows - 1) / kChunkRows);
  parallel_chunks(chunks, [&](size_t c) {
    // Built inside the task because run writes to the nodes. Compiling depends only on the
    // expression and the batch, so a chunk cannot be refused where the caller's build passed.
    Program p;
    if (!p.build(expr, batch)) panic("expr program: a chunk did not compile");
    const int64_t end = std::min(n, static_cast<int64_t>(c + 1) * kChunkRows);
    for (int64_t start = static_cast<int64_t>(c) * kChunkRows; start < end; start += kBlock) {
      const int64_t len = std::min(kBlock, end - start);
      f(p, p.run(start, len), start, len);
    }
  });
}

// Changes a whole byte by read and write, so two threads must never touch the same one. Inside
// for_each_block this holds because chunks start at multiples of 8 rows. Row 10 is byte 1, mask 4.
void set_bit(std::vector<uint8_t>& bits, int64_t i) {
  bits[static_cast<size_t>(i >> 3)] |= static_cast<uint8_t>(1u << (i & 7));
}
void clear_bit(std::vector<uint8_t>& bits, int64_t i) {
  bits[static_cast<size_t>(i >> 3)] &= static_cast<uint8_t>(~(1u << (i & 7)));
}

// With a null_count of 0 the validity argument is dropped and an empty buffer is stored in its
// place, so null_count has to match the bitmap.
arrow::ArrayRef make_array(arrow::DataType type, int64_t length, int64_t null_count,
                           std::vector<uint8_t> validity, std::vector<uint8_t> values) {
  auto d = std::make_shared<ArrayData>();
  d->type = std::move(type);
  d->length = length;
  d->null_count = null_count;
  d->buffers = {null_count ? arrow::make_buffer(std::move(validity)) : arrow::Buffer{},
                arrow::make_buffer(std::move(values))};
  return d;
}

// The form used for a result without any value: no row tells a type, so Float64 is taken, as
// expr_values_to_column does.
arrow::ArrayRef all_null_f64(int64_t n) {
  return make_array(arrow::make_type(TypeId::Float64), n, n,
                    std::vector<uint8_t>(static_cast<size_t>((n + 7) / 8), 0),
                    std::vector<uint8_t>(static_cast<size_t>(n) * sizeof(double), 0));
}

}  // namespace

// ---------------------------------------------------------------- public

ExprValue expr_batch_field_value(const RecordBatch& batch, int64_t row, std::string_view name) {
  const Column c = resolve(batch, name);
  // Rows are checked against the column's own length, which may exceed the batch's. Anything
  // outside reads as null.
  if (!c.data || row < 0 || row >= c.data->length) return ExprValue::null();
  return value_at(c, row);
}

// The row path, which accepts every expression. It returns one value per row, and the kind may
// change from row to row, which is what the block path cannot express.
std::vector<ExprValue> evaluate_expr_rows(const Expr& expr, const RecordBatch& batch) {
  RowContext ctx;
  std::vector<std::string> names;
  collect_fields(expr, names);
  for (auto& name : names) {
    // Resolved before the move, which may leave `name` empty.
    Column c = resolve(batch, name);
    ctx.fields.emplace_back(std::move(name), c);
  }
  std::vector<ExprValue> out;
  out.reserve(static_cast<size_t>(batch.num_rows));
  for (int64_t r = 0; r < batch.num_rows; ++r) {
    ctx.row = r;
    out.push_back(evaluate_expr(expr, &ctx, row_lookup));
  }
  return out;
}

// Also true when the result itself is text, such as a lone text column: its truthiness runs in
// blocks, but evaluate_expr_column still builds the column row by row.
bool expr_is_vectorised(const Expr& expr, const RecordBatch& batch) {
  Program p;
  return p.build(expr, batch);
}

std::vector<uint8_t> evaluate_expr_truthy(const Expr& expr, const RecordBatch& batch) {
  const int64_t n = batch.num_rows;
  std::vector<uint8_t> out(static_cast<size_t>(n), 0);
  // This program only tests whether the expression compiles; the chunks build and run their own.
  Program p;
  if (!p.build(expr, batch)) {
    const auto values = evaluate_expr_rows(expr, batch);
    for (size_t i = 0; i < values.size(); ++i) out[i] = expr_truthy(values[i]);
    return out;
  }
  for_each_block(expr, batch, [&](const Program& q, const Lane& l, int64_t start, int64_t len) {
    // Local to the call because blocks of different chunks run at the same time. Each call then
    // writes only its own bytes of `out`.
    uint8_t tmp[kBlock];
    const uint8_t* t = q.truthy(l, tmp, len);
    std::memcpy(out.data() + start, t, static_cast<size_t>(len));
  });
  return out;
}

// Packs truth into a Boolean array with no validity buffer: a null result counts as false, so the
// mask has no null rows.
arrow::ArrayRef evaluate_expr_mask(const Expr& expr, const RecordBatch& batch) {
  const int64_t n = batch.num_rows;
  std::vector<uint8_t> bits(static_cast<size_t>((n + 7) / 8), 0);
  Program p;
  if (!p.build(expr, batch)) {
    const auto values = evaluate_expr_rows(expr, batch);
    for (size_t i = 0; i < values.size(); ++i)
      if (expr_truthy(values[i])) set_bit(bits, static_cast<int64_t>(i));
  } else {
    static_assert(kBlock % 8 == 0, "blocks start on a byte of the bitmap");
    for_each_block(expr, batch, [&](const Program& q, const Lane& l, int64_t start, int64_t len) {
      uint8_t tmp[kBlock];
      const uint8_t* t = q.truthy(l, tmp, len);
      uint8_t* out = bits.data() + start / 8;
      for (int64_t i = 0; i < len; i += 8) {
        uint8_t byte = 0;
        const int64_t m = std::min<int64_t>(8, len - i);
        // Row i + j goes to bit j: truth bytes 1,0,1,1,0,0,0,0 give 1 + 4 + 8 = 13. At the end of
        // the batch m can be below 8, and the unused high bits stay 0.
        for (int64_t j = 0; j < m; ++j) byte |= static_cast<uint8_t>((t[i + j] & 1) << j);
        out[i / 8] = byte;
      }
    });
  }
  auto d = std::make_shared<ArrayData>();
  d->type = arrow::make_type(TypeId::Boolean);
  d->length = n;
  d->buffers = {arrow::Buffer{}, arrow::make_buffer(std::move(bits))};
  return d;
}

// Lists the kept rows in ascending order. It runs one program on the calling thread, block after
// block, because the place of each row number depends on how many were kept before it.
Result<std::vector<uint32_t>> evaluate_expr_filter_rows(const Expr& expr,
                                                        const RecordBatch& batch) {
  const int64_t n = batch.num_rows;
  if (n > limits::kFilterRows)
    return err("batch of " + std::to_string(n) + " rows exceeds the 32-bit row index range");
  std::vector<uint32_t> rows;
  Program p;
  // Address space only: pages are touched as kept rows are written.
  rows.reserve(static_cast<size_t>(n));
  if (!p.build(expr, batch)) {
    const auto values = evaluate_expr_rows(expr, batch);
    for (size_t i = 0; i < values.size(); ++i)
      if (expr_truthy(values[i])) rows.push_back(static_cast<uint32_t>(i));
    return rows;
  }
  std::vector<uint8_t> tmp(static_cast<size_t>(kBlock));
  std::vector<uint32_t> block(static_cast<size_t>(kBlock));
  for (int64_t start = 0; start < n; start += kBlock) {
    const int64_t len = std::min(kBlock, n - start);
    const uint8_t* t = p.truthy(p.run(start, len), tmp.data(), len);
    size_t k = 0;
    for (int64_t i = 0; i < len; ++i) {
      // Writes every row number but steps k only for kept ones, so a dropped number is overwritten
      // by the next. With start 256 and t = 1,0,1 the block ends as 256, 258 and k = 2. It needs t
      // to be exactly 0 or 1, and k never passes i, so the write stays inside the block.
      block[k] = static_cast<uint32_t>(start + i);
      k += t[i];
    }
    rows.insert(rows.end(), block.begin(), block.begin() + static_cast<ptrdiff_t>(k));
  }
  return rows;
}

std::string calculate_number_text(double v) {
  // -0.0 compares equal to 0.0, so only the sign bit tells them apart.
  if (v == 0.0 && std::signbit(v)) return "-0";
  return number_text(v);
}

// Picks one column type for values of mixed kinds: any text makes all of it text, booleans alone
// give Boolean, and the rest is Float64. So true, null is Boolean, while 1, true, null becomes 1,
// 1, null as numbers. No values, or only nulls, give Float64.
Result<arrow::ArrayRef> expr_values_to_column(const std::vector<ExprValue>& values) {
  bool any_str = false, any_bool = false, any_num = false;
  for (const auto& v : values) {
    any_str |= v.kind == ExprValueKind::Str;
    any_bool |= v.kind == ExprValueKind::Bool;
    any_num |= v.kind == ExprValueKind::Number;
  }
  if (any_str) {
    arrow::StringBuilder b;
    std::string text;
    for (const auto& v : values) {
      if (v.kind == ExprValueKind::Null) {
        b.append_null();
        continue;
      }
      // append_expr_value_text adds to the string, so what the last row left must go first.
      // Clearing a shared string also lets its memory be used again.
      text.clear();
      if (v.kind == ExprValueKind::Number) text = calculate_number_text(v.number);
      else append_expr_value_text(text, v);
      TVX_TRY(b.append(text));
    }
    return b.finish();
  }
  if (any_bool && !any_num) {
    arrow::BooleanBuilder b;
    for (const auto& v : values)
      v.kind == ExprValueKind::Bool ? b.append(v.boolean) : b.append_null();
    return b.finish();
  }
  arrow::PrimitiveBuilder<double> b(arrow::make_type(TypeId::Float64));
  b.reserve(static_cast<int64_t>(values.size()));
  for (const auto& v : values)
    v.kind == ExprValueKind::Null ? b.append_null() : b.append(expr_to_number(v));
  return b.finish();
}

Result<arrow::ArrayRef> evaluate_expr_column(const Expr& expr, const RecordBatch& batch) {
  const int64_t n = batch.num_rows;
  Program p;
  // Text results take the row path even when they compile, since the type depends on the values: a
  // text column with only null rows has to come out as Float64.
  if (!p.build(expr, batch) || p.root_kind() == VKind::Str)
    return expr_values_to_column(evaluate_expr_rows(expr, batch));
  const VKind vk = p.root_kind();
  if (vk == VKind::Null) return all_null_f64(n);
  std::vector<uint8_t> validity(static_cast<size_t>((n + 7) / 8), 0);
  int64_t nulls = 0;
  if (vk == VKind::Num) {
    // Values written once into uninitialised memory; validity starts all set.
    std::shared_ptr<uint8_t> mem = acquire_buffer(static_cast<size_t>(n) * sizeof(double));
    double* const values = reinterpret_cast<double*>(mem.get());
    std::fill(validity.begin(), validity.end(), uint8_t{0xFF});
    // One counter per chunk, so threads do not add to the same number; start / kChunkRows is the
    // chunk's index. The sum is taken after all chunks are done.
    std::vector<int64_t> chunk_nulls(static_cast<size_t>((n + kChunkRows - 1) / kChunkRows), 0);
    for_each_block(expr, batch, [&](const Program&, const Lane& l, int64_t start, int64_t len) {
      std::memcpy(values + start, l.num, static_cast<size_t>(len) * sizeof(double));
      // Only null rows lose their validity bit. A NaN from arithmetic stays a valid value, so null
      // + 1 gives NaN in the column and not a null.
      if (!l.nulls) return;
      for (int64_t i = 0; i < len; ++i) {
        if (!l.nulls[i]) continue;
        ++chunk_nulls[static_cast<size_t>(start / kChunkRows)];
        clear_bit(validity, start + i);
      }
    });
    for (int64_t c : chunk_nulls) nulls += c;
    auto d = std::make_shared<ArrayData>();
    d->type = arrow::make_type(TypeId::Float64);
    d->length = n;
    d->null_count = nulls;
    d->buffers = {nulls ? arrow::make_buffer(std::move(validity)) : arrow::Buffer{},
                  as_arrow_buffer(mem)};
    return d;
  }
  // Booleans: a Boolean column unless every row is null (then an all-null Float64).
  std::vector<uint8_t> bits(static_cast<size_t>((n + 7) / 8), 0);
  std::vector<int64_t> chunk_nulls(static_cast<size_t>((n + kChunkRows - 1) / kChunkRows), 0);
  for_each_block(expr, batch, [&](const Program&, const Lane& l, int64_t start, int64_t len) {
    for (int64_t i = 0; i < len; ++i) {
      if (l.nulls && l.nulls[i]) {
        ++chunk_nulls[static_cast<size_t>(start / kChunkRows)];
        continue;
      }
      // Here validity starts all clear and is set for each value, the reverse of the numeric case
      // above.
      set_bit(validity, start + i);
      if (l.bits[i]) set_bit(bits, start + i);
    }
  });
  for (int64_t c : chunk_nulls) nulls += c;
  // An empty batch lands here too, as 0 == 0, and gives an empty Float64 column just as the row
  // path does.
  if (nulls == n) return all_null_f64(n);
  return make_array(arrow::make_type(TypeId::Boolean), n, nulls, std::move(validity),
                    std::move(bits));
}

}  // namespace tvx::expr
