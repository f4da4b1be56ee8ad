// The image's pages are dropped with MADV_DONTNEED only where a mapping
// holds nothing but the file's bytes: read-only and without one private
// copy of a page. A copied page (pointers relocated under RELRO, text
// relocations) would revert to the file's content, so such a mapping is
// left alone; for the others the next touch is a fault served from the
// page cache.
#include "platform/idle_memory.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace veze::platform {
namespace {

struct Mapping {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
  bool writable = false;
  bool ofImage = false;
  unsigned long long anonymousKb = 0;
};

// The mappings of /proc/self/smaps: a line "begin-end perms offset
// major:minor inode path" opens each, "Field: value" lines follow.
std::vector<Mapping> mappings(const struct stat& image) {
  std::vector<Mapping> found;
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  while (std::getline(smaps, line)) {
    unsigned long long begin = 0, end = 0, inode = 0, anonymousKb = 0;
    char perms[5] = {};
    unsigned devMajor = 0, devMinor = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx %4s %*x %x:%x %llu", &begin, &end, perms, &devMajor, &devMinor,
                    &inode) == 6) {
      found.push_back(Mapping{
          .begin = begin,
          .end = end,
          .writable = perms[1] == 'w',
          .ofImage =
              inode == image.st_ino && devMajor == major(image.st_dev) && devMinor == minor(image.st_dev),
          .anonymousKb = 0,
      });
    } else if (!found.empty() && std::sscanf(line.c_str(), "Anonymous: %llu", &anonymousKb) == 1) {
      found.back().anonymousKb = anonymousKb;
    }
  }
  return found;
}

void dropCleanImagePages() {
  struct stat image {};
  if (::stat("/proc/self/exe", &image) != 0) return;
  for (const Mapping& mapping : mappings(image)) {
    if (!mapping.ofImage || mapping.writable || mapping.anonymousKb != 0) continue;
    ::madvise(reinterpret_cast<void*>(mapping.begin), mapping.end - mapping.begin, MADV_DONTNEED);
  }
}

}  // namespace

void releaseIdleMemory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
  dropCleanImagePages();
}

void shareOneHeapArena() {
#if defined(__GLIBC__)
  ::mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace veze::platform
