/*
 * Copies the arguments after argv[0] byte for byte; the streams need no preparation here.
 */
#include "platform/arguments.h"

namespace veze::platform {

std::vector<std::string> commandArguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

void prepareStandardStreams() {}

}  // namespace veze::platform
