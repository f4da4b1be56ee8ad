// Memory a long-lived process can hand back between bursts of work.
#pragma once

namespace veze::platform {

// Returns to the operating system the free heap the allocator keeps and
// the resident pages of the executable's own image that start-up and the
// last burst of work brought in. Nothing is lost: the allocator asks for
// memory again when it needs it, and image pages come back from the page
// cache on their next use. Meant for a process about to sleep until its
// next burst.
void releaseIdleMemory();

// One allocator arena for all threads instead of one per thread, for a
// process whose few threads work by turns and seldom: memory one thread
// freed is not set apart from the others. Call before starting threads.
void shareOneHeapArena();

}  // namespace veze::platform
