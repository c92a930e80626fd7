// The expression language: tokenizer, parser and both evaluators. Whatever parses is evaluated
// over a fixed batch (more rows than one evaluation block, every column kind the datum reads),
// and the block-wise results must equal the row-by-row ones.
#include <cmath>
#include <cstring>

#include "expr/expr.hpp"
#include "expr/expr_batch.hpp"
#include "fuzz.hpp"

namespace {

using namespace tvx;
using namespace tvx::expr;
using arrow::TypeId;

// Rows 256 to 299 fall in a second, partly filled block, so the block boundary and a short last
// block are both run.
constexpr int64_t kRows = 300;  // past one 256-row block

// Built on the first call and then shared by every input. It depends on nothing in the fuzz bytes,
// so a failing expression gives the same result when run alone.
const arrow::RecordBatch& sample_batch() {
  static const arrow::RecordBatch batch = [] {
    std::vector<std::optional<double>> f;
    std::vector<std::optional<int64_t>> i;
    std::vector<std::optional<uint64_t>> u;
    std::vector<std::optional<int8_t>> small;
    std::vector<std::optional<int64_t>> ts;
    std::vector<std::optional<std::string>> s;
    std::vector<std::optional<bool>> b;
    std::vector<std::optional<int32_t>> codes;
    // Index and factor both follow r % 10, so each entry always meets the same factor: 1e308 is
    // multiplied by 3 and overflows to infinity, while -0.0 times 2 keeps its sign.
    const double specials[] = {0.0, -0.0, 1.5, -2.0, NAN, INFINITY, -INFINITY, 1e308, 5e-324, 3.0};
    const char* texts[] = {"", "a", "north", "10", "1e3", "true", "null", "é", "NaN", "-0"};
    for (int64_t r = 0; r < kRows; ++r) {
      const bool null = r % 7 == 3;
      f.push_back(null ? std::nullopt : std::optional<double>(specials[r % 10] * static_cast<double>(r % 5 + 1)));
      // The remainder is 0 to 200, so values span -100 to 100; row 1 gives 7919 % 201 - 100 = 80 -
      // 100 = -20.
      i.push_back(r % 11 == 5 ? std::nullopt : std::optional<int64_t>((r * 7919) % 201 - 100));
      // These values are above the int64 range, and as doubles they all round to 2^64, so a path
      // that goes through double can't tell the rows apart.
      u.push_back(r % 13 == 1 ? std::nullopt : std::optional<uint64_t>(UINT64_MAX - static_cast<uint64_t>(r)));
      // Runs from -128 at row 0 to 127 at row 255, then starts again at -128. This column has no
      // nulls.
      small.push_back(static_cast<int8_t>(r % 256 - 128));
      // Row 0 is -1000 ms, just before the epoch; each later row is one day on.
      ts.push_back(r % 9 == 2 ? std::nullopt : std::optional<int64_t>(r * 86400000LL - 1000));
      s.push_back(r % 6 == 4 ? std::nullopt : std::optional<std::string>(texts[r % 10]));
      b.push_back(r % 5 == 0 ? std::nullopt : std::optional<bool>(r % 3 == 0));
      // Codes stay within the three dictionary entries. Code 1 selects the null entry, so row 1
      // has a valid code but a null value, while row 6 is null in the codes themselves.
      codes.push_back(r % 8 == 6 ? std::nullopt : std::optional<int32_t>(static_cast<int32_t>(r % 3)));
    }
    auto dict = std::make_shared<arrow::ArrayData>(
        *arrow::make_primitive<int32_t>(arrow::make_type(TypeId::Int32), codes));
    dict->type = arrow::dictionary(arrow::make_type(TypeId::Int32), arrow::make_type(TypeId::Utf8));
    dict->dictionary = arrow::make_strings({"x", std::nullopt, "north"});

    auto schema = std::make_shared<arrow::Schema>();
    schema->fields = {
        arrow::field("a", arrow::make_type(TypeId::Float64)),  arrow::field("b", arrow::make_type(TypeId::Int64)),
        arrow::field("u", arrow::make_type(TypeId::UInt64)),   arrow::field("i8", arrow::make_type(TypeId::Int8)),
        arrow::field("ts", arrow::timestamp(arrow::TimeUnit::Millisecond)),
        arrow::field("s", arrow::make_type(TypeId::Utf8)),     arrow::field("v", arrow::make_type(TypeId::Utf8View)),
        arrow::field("t", arrow::make_type(TypeId::Boolean)),  arrow::field("d", dict->type),
        arrow::field("a", arrow::make_type(TypeId::Utf8)),  // a second "a": never read
    };
    // Must keep the order of the fields above, since names and columns pair up by position.
    std::vector<arrow::ArrayRef> cols = {
        arrow::make_primitive<double>(arrow::make_type(TypeId::Float64), f),
        arrow::make_primitive<int64_t>(arrow::make_type(TypeId::Int64), i),
        arrow::make_primitive<uint64_t>(arrow::make_type(TypeId::UInt64), u),
        arrow::make_primitive<int8_t>(arrow::make_type(TypeId::Int8), small),
        arrow::make_primitive<int64_t>(arrow::timestamp(arrow::TimeUnit::Millisecond), ts),
        arrow::make_strings(s),
        arrow::make_strings(s, TypeId::Utf8View),
        arrow::make_bool(b),
        dict,
        arrow::make_strings(s),
    };
    auto made = arrow::make_batch(schema, std::move(cols), kRows);
    if (!made.ok()) std::abort();
    return made.value();
  }();
  return batch;
}

// Any NaN equals any other NaN; other numbers are compared by their bits, so 0.0 and -0.0 count as
// different.
bool same_value(const ExprValue& x, const ExprValue& y) {
  if (x.kind != y.kind) return false;
  switch (x.kind) {
    case ExprValueKind::Number:
      if (std::isnan(x.number)) return std::isnan(y.number);
      return std::memcmp(&x.number, &y.number, sizeof(double)) == 0;
    case ExprValueKind::Str: return x.text == y.text;
    case ExprValueKind::Bool: return x.boolean == y.boolean;
    case ExprValueKind::Null: return true;
  }
  return false;
}

// Validity is compared first, so the value beneath a null is never read. The accessor is chosen
// from x's type alone, so the caller must have found both types equal.
bool same_slot(const arrow::ArrayData& x, const arrow::ArrayData& y, int64_t r) {
  if (x.is_valid(r) != y.is_valid(r)) return false;
  if (!x.is_valid(r)) return true;
  switch (x.type.id) {
    case TypeId::Float64: {
      double p = x.value<double>(r), q = y.value<double>(r);
      return std::isnan(p) ? std::isnan(q) : std::memcmp(&p, &q, sizeof p) == 0;
    }
    case TypeId::Boolean: return x.bool_value(r) == y.bool_value(r);
    default: return x.string_at(r) == y.string_at(r);
  }
}

}  // namespace

int fuzz_one(const uint8_t* data, size_t size) {
  auto parsed = parse_expr(fuzz::as_text(data, size));
  if (!parsed.ok()) {
    // A position equal to size is allowed: the error may lie at the end of the text.
    FUZZ_CHECK(parsed.error().position <= size, "error position past the text");
    (void)parsed.error().display();
    return 0;
  }
  const Expr& e = parsed.value();
  (void)expr_debug(e);
  const arrow::RecordBatch& batch = sample_batch();

  const std::vector<ExprValue> rows = evaluate_expr_rows(e, batch);
  FUZZ_CHECK(rows.size() == static_cast<size_t>(kRows), "one value per row");
  // Samples nine rows, 0 to 296; the last two, 259 and 296, lie past the first block. The values
  // in rows then serve as the reference for all the checks below.
  for (int64_t r = 0; r < kRows; r += 37) {
    ExprValue one = evaluate_expr(e, [&](std::string_view name) { return expr_batch_field_value(batch, r, name); });
    FUZZ_CHECK(same_value(one, rows[static_cast<size_t>(r)]),
               "row " + std::to_string(r) + ": " + expr_value_debug(one) + " vs " +
                   expr_value_debug(rows[static_cast<size_t>(r)]));
  }

  const std::vector<uint8_t> truthy = evaluate_expr_truthy(e, batch);
  const arrow::ArrayRef mask = evaluate_expr_mask(e, batch);
  FUZZ_CHECK(truthy.size() == rows.size() && mask->length == kRows, "mask lengths");
  // Filled in ascending row order, so the comparison with kept also checks order and duplicates.
  std::vector<uint32_t> expect_kept;
  for (int64_t r = 0; r < kRows; ++r) {
    const bool t = expr_truthy(rows[static_cast<size_t>(r)]);
    FUZZ_CHECK(truthy[static_cast<size_t>(r)] == t, "truthiness differs at row " + std::to_string(r));
    FUZZ_CHECK(mask->bool_value(r) == t, "mask differs at row " + std::to_string(r));
    if (t) expect_kept.push_back(static_cast<uint32_t>(r));
  }
  auto kept = evaluate_expr_filter_rows(e, batch);
  FUZZ_CHECK(kept.ok() && kept.value() == expect_kept, "kept rows differ from the truthy rows");

  auto col = evaluate_expr_column(e, batch);
  // Built from the row values already obtained. An expression may have no valid column, but then
  // both paths must fail.
  auto ref = expr_values_to_column(rows);
  FUZZ_CHECK(col.ok() == ref.ok(), "calculated column fails on one path only");
  if (col.ok()) {
    const arrow::ArrayData& x = *col.value();
    const arrow::ArrayData& y = *ref.value();
    // This has to come before the slot loop, which relies on equal types and on kRows slots in x.
    FUZZ_CHECK(x.length == kRows && arrow::type_text(x.type) == arrow::type_text(y.type),
               "calculated column type " + arrow::type_text(x.type) + " vs " + arrow::type_text(y.type));
    for (int64_t r = 0; r < kRows; ++r)
      FUZZ_CHECK(same_slot(x, y, r), "calculated column differs at row " + std::to_string(r));
  }
  return 0;
}
