// The transform kernels' output buffers come from the column layer's recycling pool.
#pragma once
#include "arrow/buffer_pool.hpp"

namespace tvx::transform {

using arrow::acquire_buffer;
using arrow::as_arrow_buffer;

}  // namespace tvx::transform
