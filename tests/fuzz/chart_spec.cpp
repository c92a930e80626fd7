// The chart document reader (ChartSpec JSON). Whatever it accepts is written back and read
// again: the same chart, the same bytes.
#include "fuzz.hpp"
#include "spec/chart.hpp"

int fuzz_one(const uint8_t* data, size_t size) {
  using namespace tvx::spec;
  auto c = chart_spec_from_json_str(tvx::fuzz::as_text(data, size));
  if (!c.ok()) {
    (void)tvx::json::display(c.error());
    return 0;
  }
  if (first_non_finite_member(c.value())) return 0;  // written as null: refused by the constructors
  const std::string text = to_json(c.value());
  auto back = chart_spec_from_json_str(text);
  FUZZ_CHECK(back.ok(), "written chart does not read back: " + text);
  FUZZ_CHECK(back.value() == c.value(), "chart changed through its JSON form: " + text);
  FUZZ_CHECK(to_json(back.value()) == text, "chart JSON not stable: " + text);
  return 0;
}
