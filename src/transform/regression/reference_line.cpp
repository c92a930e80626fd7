// ReferenceLine: the two end points of a fixed straight segment, whatever the input.
#include "transform/regression/regression.hpp"

namespace tvx::transform {

BatchResult stat_reference_line(const spec::ReferenceLineSpec& spec, const arrow::RecordBatch& batch) {
  (void)batch;
  return float64_batch({spec.x_field, spec.y_field}, {{spec.x.first, spec.x.second}, {spec.y.first, spec.y.second}},
                       false, "stat_reference_line");
}

}  // namespace tvx::transform
