// The annotation list reader on its own (a JSON array of annotations).
#include "fuzz.hpp"
#include "spec/chart_config.hpp"

int fuzz_one(const uint8_t* data, size_t size) {
  auto r = tvx::json::read_whole(tvx::fuzz::as_text(data, size), tvx::spec::annotation_list_from_json);
  if (!r.ok()) (void)tvx::json::display(r.error());
  return 0;
}
