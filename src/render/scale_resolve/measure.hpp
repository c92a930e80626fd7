// The measurement type a column's Arrow type implies when the encoding declares none.
#pragma once
#include "arrow/types.hpp"
#include "spec/encoding.hpp"

namespace tvx::render {

inline spec::FieldType measurement_type(const arrow::DataType& t) {
  if (arrow::is_numeric(t.id)) return spec::FieldType::Quantitative;
  if (arrow::is_calendar_time(t.id)) return spec::FieldType::Temporal;
  return spec::FieldType::Nominal;
}

inline bool is_continuous_type(spec::FieldType t) {
  return t == spec::FieldType::Quantitative || t == spec::FieldType::Temporal;
}

}  // namespace tvx::render
