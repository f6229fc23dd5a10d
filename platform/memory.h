#pragma once
// Advice to the host on large memory areas of the program.
#include <cstddef>

namespace platform {

// Asks the host to back an area the program fills whole (the 16 MiB code
// buffer) with large pages where it can: the first fill then costs a few page
// faults instead of thousands. Only advice; nothing changes where it is not taken.
void AdviseLargePages(void* start, std::size_t size);

}  // namespace platform
