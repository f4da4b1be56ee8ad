/*
 * Rejects the call with an error that names the command's full path.
 */
#include "cli/pending.h"

namespace veze::cli {

Status notAvailableYet(Invocation& invocation) {
  return fail(invocation.command.path() + " is not available yet");
}

}  // namespace veze::cli
