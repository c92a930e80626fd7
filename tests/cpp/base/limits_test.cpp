// The limits of src/base/limits.hpp at their edge, for those whose edge no test of their own
// subsystem reaches: the Arrow import counts and extent, the filter row range. A count past its
// limit is refused before anything it counts is read (the buffers below hold less than the
// count claims; the sanitizer build would see a read past them).
#include <gtest/gtest.h>

#include <cstring>

#include "../arrow/helpers.hpp"
#include "arrow/c_data.hpp"
#include "base/limits.hpp"
#include "expr/expr.hpp"
#include "expr/expr_batch.hpp"

namespace {

using namespace tvx;
using namespace tvx::arrow;
using namespace tvx::arrow::testing;

TEST(Limits, ArrowMetadataPairs) {
  int released = 0;
  int32_t count = static_cast<int32_t>(limits::kArrowMetadataPairs + 1);
  char metadata[4];
  std::memcpy(metadata, &count, 4);
  ArrowSchema s;
  make_hand_schema(&s, &released, "i", "x", ARROW_FLAG_NULLABLE, {}, nullptr, metadata);
  auto r = import_field(&s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "invalid metadata pair count 1048577");
  EXPECT_EQ(released, 1);
}

TEST(Limits, ArrowSchemaChildren) {
  int released = 0;
  ArrowSchema child, top;
  make_hand_schema(&child, &released, "i", "a");
  make_hand_schema(&top, &released, "+s", "", 0, {&child});
  top.n_children = limits::kArrowChildren + 1;  // one child pointer behind the claim
  auto r = import_field(&top);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "invalid child count 1048577");
  top.n_children = 1;  // (the release walks its own list)
  EXPECT_EQ(released, 2);
}

TEST(Limits, ArrowArrayBuffersAndChildren) {
  static const int32_t values[] = {1, 2};
  for (const bool buffers : {true, false}) {
    int released = 0;
    ArrowArray a;
    make_hand_array(&a, &released, 2, 0, 0, {nullptr, values});
    if (buffers)
      a.n_buffers = limits::kArrowBuffers + 1;
    else
      a.n_children = limits::kArrowChildren + 1;
    auto r = import_array(&a, make_type(TypeId::Int32));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), buffers ? "Int32 array: invalid buffer count 1048577" : "Int32 array: invalid child count 1048577");
    EXPECT_EQ(released, 1);
  }
}

// Null arrays have no buffers: their extent alone is checked.
TEST(Limits, ArrowExtent) {
  struct Case {
    int64_t length, offset;
    bool accepted;
  } cases[] = {
      {limits::kArrowExtent, 0, true},
      {limits::kArrowExtent + 1, 0, false},
      {limits::kArrowExtent - 1, 1, true},
      {limits::kArrowExtent, 1, false},
      {0, limits::kArrowExtent + 1, false},
      {INT64_MAX, INT64_MAX, false},
  };
  for (const Case& c : cases) {
    int released = 0;
    ArrowArray a;
    make_hand_array(&a, &released, c.length, 0, c.offset, {});
    auto r = import_array(&a, make_type(TypeId::Null));
    EXPECT_EQ(r.ok(), c.accepted) << c.length << " + " << c.offset;
    if (r.ok()) {
      EXPECT_EQ(r.value()->length, c.length);
    } else {
      EXPECT_EQ(r.error(), "Null array: length plus offset too large");
    }
  }
}

TEST(Limits, FilterRows) {
  auto e = expr::parse_expr("true");
  ASSERT_TRUE(e.ok());
  auto batch = make_batch(std::make_shared<Schema>(), {}, limits::kFilterRows + 1);
  ASSERT_TRUE(batch.ok());
  auto r = expr::evaluate_expr_filter_rows(e.value(), batch.value());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "batch of 4294967297 rows exceeds the 32-bit row index range");
}

}  // namespace
