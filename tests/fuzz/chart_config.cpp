// The chart configuration reader of a render call (sections, annotations, structural elements).
#include "fuzz.hpp"
#include "spec/chart_config.hpp"

int fuzz_one(const uint8_t* data, size_t size) {
  (void)tvx::spec::chart_config_from_json(tvx::fuzz::as_text(data, size));
  return 0;
}
