// Fresh memory made resident ahead of a large write.
#pragma once
#include <cstddef>

namespace tvx {

// Makes the whole pages inside [begin, begin + bytes) resident and writable, in fixed ranges
// on the worker pool, so a large copy into freshly reserved memory that follows does not take
// each page's first-touch fault one after the other on the calling thread. The contents are
// left as they are. Does nothing where the system cannot do it, or for a small range.
void populate_pages(void* begin, std::size_t bytes);

}  // namespace tvx
