/*
 * Hints to the kernel through madvise that an area suits huge pages, ignoring failure.
 */
#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

void AdviseLargePages(void* start, std::size_t size) {
#ifdef MADV_HUGEPAGE
  // The advice takes whole pages: the pages inside the area.
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0 || size == 0) return;
  const auto mask = static_cast<std::uintptr_t>(page) - 1;
  // With 4096-byte pages, start 0x1234 and size 0x3000 give first 0x2000 and end 0x4000.
  const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(start) + mask) & ~mask;
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(start) + size) & ~mask;
  // Within a single page end can fall below first, and the unsigned length would wrap.
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)start;
  (void)size;
#endif
}

}  // namespace platform
