/*
 * Reads and writes the reference to a chart's data set as an object tagged by "kind"; "named" is
 * the one tag listed, and the name is required.
 */
#include "spec/data_ref.hpp"

#include "json/record.hpp"

namespace tvx::spec {

json::JResult<DataRef> read_data_ref(json::Src s) {
  static const std::vector<std::string_view> tags{"named"};
  auto tagged = json::read_tagged(s, "kind", tags, "internally tagged enum DataRef");
  if (!tagged.ok()) return tvx::err(std::move(tagged).error());
  static const json::RecordDesc<DataRef> d{
      "struct variant DataRef::Named", {json::field("name", &DataRef::name, json::read_string, json::Absent::Required)}};
  // With a single tag there is no variant index to switch on.
  return json::read_record(json::Src(static_cast<const json::Value&>(tagged.value().rest)), d);
}

void write_data_ref(std::string& out, const DataRef& d) {
  json::ObjectWriter w(out);
  json::serialize_field_str(w, "kind", "named");
  json::serialize_field_str(w, "name", d.name);
  w.end();
}

}  // namespace tvx::spec
