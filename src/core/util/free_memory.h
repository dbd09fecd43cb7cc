// Handing memory freed by a large call back to the system. The allocator
// keeps freed pages resident; between the phases of a call on a large text,
// that would add every earlier phase's temporaries to the next phase's peak.
#pragma once

#include <cstddef>

namespace quelt {

// Texts from this size on return their freed memory between phases: below
// it, the cost of faulting the pages in again outweighs the memory.
inline constexpr size_t kReleaseFreedFrom = size_t{4} << 20;

// Returns the allocator's free pages to the system when text_bytes is at
// least kReleaseFreedFrom (with the GNU C library; elsewhere it does nothing).
// Safe from any thread; frees nothing in use.
void release_freed_memory(size_t text_bytes);

}  // namespace quelt
