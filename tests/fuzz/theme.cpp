// The theme overrides reader: read, checked and laid over the default theme.
#include "fuzz.hpp"
#include "layout/theme_overrides.hpp"

int fuzz_one(const uint8_t* data, size_t size) {
  (void)tvx::layout::theme_inputs_from_json(tvx::fuzz::as_text(data, size));
  return 0;
}
