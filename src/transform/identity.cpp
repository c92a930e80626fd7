// Identity: passes its input through; the pipeline publishes it under the step's name.
#include "transform/pipeline.hpp"

namespace tvx::transform {

BatchResult identity_transform(const spec::IdentitySpec& spec, const arrow::RecordBatch& batch) {
  (void)spec;
  return batch;
}

}  // namespace tvx::transform
