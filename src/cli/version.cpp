/*
 * Builds a command whose captureless action formats its line on each run and writes it to the
 * invocation's own output stream, then returns a default Status as the result.
 */
#include "cli/version.h"

#include <fmt/format.h>

#include "config/deployment.h"
#include "platform/env.h"

namespace veze::cli {

std::unique_ptr<Command> versionCommand() {
  return std::make_unique<Command>(CommandSpec{
      .use = "version",
      .shortHelp = "Print the VEZE version.",
      .action =
          [](Invocation& invocation) {
            invocation.out << fmt::format("veze {} ({}/{})\n", config::kVersion, platform::osName(),
                                          platform::archName());
            return Status{};
          },
  });
}

}  // namespace veze::cli
