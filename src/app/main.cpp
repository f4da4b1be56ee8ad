// Process entry: build the command tree, run the command line, map the
// outcome to the exit status.
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "cli/root.h"
#include "delivery/after_answer.h"
#include "platform/arguments.h"
#include "platform/desktop.h"

namespace {

constexpr std::string_view kDesktopNotice =
    "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n";
constexpr std::chrono::seconds kDesktopNoticePause{5};

}  // namespace

int main(int argc, char** argv) {
  veze::platform::prepareStandardStreams();
  if (veze::platform::startedFromDesktopShell()) {
    std::cerr << kDesktopNotice << std::flush;
    std::this_thread::sleep_for(kDesktopNoticePause);
    return 1;
  }
  const std::vector<std::string> args = veze::platform::commandArguments(argc, argv);
  const auto root = veze::cli::buildRootCommand();
  const auto status = root->execute(args, std::cout, std::cerr);
  if (!status) {
    // The dispatcher has printed "Error: ..." and the usage; the message
    // closes the output once more on its own.
    std::cerr << status.error().message() << '\n';
  }
  const int exitStatus = status ? *status : 1;
  std::cout.flush();
  std::cerr.flush();
  veze::delivery::finishAfterAnswer();
  return exitStatus;
}
