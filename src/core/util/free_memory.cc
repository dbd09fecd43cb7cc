#include "core/util/free_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quelt {

void release_freed_memory(size_t text_bytes) {
  if (text_bytes < kReleaseFreedFrom) return;
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace quelt
