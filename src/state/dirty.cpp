/*
 * Keeps a flag as a file in the data directory; the test looks at its presence and never reads it.
 */
#include "state/dirty.h"

#include "platform/files.h"
#include "state/data_dir.h"

namespace veze::state {
namespace {
constexpr std::string_view kDirtyFile = ".dirty";
}  // namespace

Status MarkDirty() { return writeDataFile(kDirtyFile, "1"); }

bool IsDirty() { return platform::fileExists(Dir() / kDirtyFile); }

Status ClearDirty() { return platform::removeFile(Dir() / kDirtyFile); }

}  // namespace veze::state
