// Renaming of a stream's first column across all of its batches (process_batch).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "arrow/array.hpp"
#include "base/result.hpp"

namespace tvx::arrow {

struct RenamedStream {
  std::shared_ptr<const Schema> schema;
  std::vector<RecordBatch> batches;
};

// Gives the field at position 0 the name "<old name><suffix>" (no field metadata, no schema
// metadata) in the stream schema and in every batch. Every batch must carry the stream's
// schema (same field names and types, in order); the column arrays are shared, not copied.
Result<RenamedStream> rename_first_column(const Schema& stream_schema, std::vector<RecordBatch> batches,
                                          const std::string& suffix);

// "[x: Float64, y: Utf8]": field names and data-type texts, for messages.
std::string schema_text(const Schema& schema);

}  // namespace tvx::arrow
