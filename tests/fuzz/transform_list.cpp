// The transform list reader (transforms_json). Whatever it accepts is written back and read
// again to the same list, then runs through the transform chain over a small batch.
#include "arrow/array.hpp"
#include "fuzz.hpp"
#include "spec/transform_spec.hpp"
#include "transform/pipeline.hpp"

namespace {

using namespace tvx;

// The batch is built once, on the first call, and later inputs share it by const reference, so a
// run pays only for its own transforms.
const arrow::RecordBatch& sample_batch() {
  static const arrow::RecordBatch batch = [] {
    using arrow::TypeId;
    auto schema = std::make_shared<arrow::Schema>();
    schema->fields = {arrow::field("x", arrow::make_type(TypeId::Float64)),
                      arrow::field("y", arrow::make_type(TypeId::Float64)),
                      arrow::field("i", arrow::make_type(TypeId::Int64)),
                      arrow::field("g", arrow::make_type(TypeId::Utf8)),
                      arrow::field("b", arrow::make_type(TypeId::Boolean)),
                      arrow::field("t", arrow::timestamp(arrow::TimeUnit::Millisecond))};
    const auto f64 = arrow::make_type(TypeId::Float64);
    // Every column has eight values, matching the length given to make_batch, and one null. The
    // nulls fall in different rows (x in row 1, i in row 2, y in row 3), so no row is null
    // throughout. Repeats such as 4.0 in y and "a" in g give ties and groups.
    std::vector<arrow::ArrayRef> cols = {
        arrow::make_primitive<double>(f64, {1.5, std::nullopt, -0.0, 3.0, 1e300, -2.0, 2.5, 0.25}),
        arrow::make_primitive<double>(f64, {0.5, 2.0, 7.0, std::nullopt, -1.0, 4.0, 4.0, 1e-300}),
        arrow::make_primitive<int64_t>(arrow::make_type(TypeId::Int64), {4, 1, std::nullopt, -7, 0, 4, 9, 2}),
        arrow::make_strings({"a", "b", std::nullopt, "a", "", "c", "b", "a"}),
        arrow::make_bool({true, false, true, std::nullopt, false, true, true, false}),
        arrow::make_primitive<int64_t>(arrow::timestamp(arrow::TimeUnit::Millisecond),
                                       {0, 86400000, std::nullopt, -1, 1700000000000, 31536000000, 5, 6})};
    auto b = arrow::make_batch(schema, std::move(cols), 8);
    if (!b.ok()) std::abort();
    return b.value();
  }();
  return batch;
}

}  // namespace

int fuzz_one(const uint8_t* data, size_t size) {
  auto list = spec::vec_transform_spec_from_json_str(fuzz::as_text(data, size));
  if (!list.ok()) {
    (void)json::display(list.error());
    return 0;
  }
  // JSON has no number for NaN or infinity, and NaN never equals itself, so a list holding either
  // ends here, before the round trip and the transforms.
  for (const auto& t : list.value())
    if (spec::first_non_finite_member(t)) return 0;
  std::string text;
  spec::write_transform_list(text, list.value());
  auto back = spec::vec_transform_spec_from_json_str(text);
  FUZZ_CHECK(back.ok(), "written transform list does not read back: " + text);
  FUZZ_CHECK(back.value() == list.value(), "transform list changed through its JSON form: " + text);
  // Comparing the text as well catches what list equality can miss: 0.0 == -0.0 holds, yet the two
  // may print differently.
  std::string again;
  spec::write_transform_list(again, back.value());
  FUZZ_CHECK(again == text, "transform list JSON not stable: " + text);

  // The outcome is dropped, so a list that parses may still fail to apply to these columns.
  transform::TransformContext context;
  context.plot_size = transform::PlotSize{64, 48};
  (void)transform::apply_transforms_named(list.value(), sample_batch(), context);
  return 0;
}
