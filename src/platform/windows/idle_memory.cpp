// Trimming the working set moves its pages to the standby list, from which
// a later touch takes them back without reading the disk. All threads
// already share the process heap.
#include "platform/idle_memory.h"

#include <windows.h>

namespace veze::platform {

void releaseIdleMemory() {
  HeapCompact(GetProcessHeap(), 0);
  SetProcessWorkingSetSize(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
}

void shareOneHeapArena() {}

}  // namespace veze::platform
