// The data set a chart draws from (one variant, named) and its JSON form.
#pragma once
#include <string>

#include "json/read.hpp"
#include "json/writer.hpp"

namespace tvx::spec {

struct DataRef {
  std::string name = "default";  // the primary data set
  bool operator==(const DataRef&) const = default;
};

json::JResult<DataRef> read_data_ref(json::Src s);
// {"kind":"named","name":...}
void write_data_ref(std::string& out, const DataRef& d);

}  // namespace tvx::spec
