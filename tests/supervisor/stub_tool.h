// A stand-in for a system tool (schtasks, systemctl) placed first on PATH:
// it logs every call's arguments and answers with scripted output and exit
// status per sub-command.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "file_util.h"
#include "temp_env.h"

namespace veze::test {

class StubTool {
 public:
  // `keyArgument` is the 1-based argument that names the sub-command
  // (schtasks: 1, "/Create" scripted as "Create"; systemctl --user: 2).
  StubTool(TempEnv& env, std::string name, int keyArgument)
      : dir_(env.root() / "stub-bin"), name_(std::move(name)) {
    std::filesystem::create_directories(dir_);
#ifdef _WIN32
    // A copy of the stub executable built beside the tests, named after the tool.
    std::filesystem::copy_file(VEZE_STUB_TOOL, dir_ / (name_ + ".exe"),
                               std::filesystem::copy_options::overwrite_existing);
    writeText(dir_ / (name_ + ".key"), std::to_string(keyArgument));
    env.set("PATH", dir_.string() + ";" + std::getenv("PATH"));
#else
    const std::filesystem::path script = dir_ / name_;
    writeText(script,
              "#!/bin/sh\n"
              "dir=\"$(dirname \"$0\")\"\n"
              "printf '%s\\n' '---' >> \"$dir/" +
                  name_ +
                  ".log\"\n"
                  "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$dir/" +
                  name_ +
                  ".log\"; done\n"
                  "eval key=\\${" +
                  std::to_string(keyArgument) +
                  "}\n"
                  "key=\"${key#/}\"\n"
                  "[ -f \"$dir/$key.out\" ] && cat \"$dir/$key.out\"\n"
                  "[ -f \"$dir/$key.rc\" ] && exit \"$(cat \"$dir/$key.rc\")\"\n"
                  "exit 0\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    env.set("PATH", dir_.string() + ":/usr/bin:/bin");
#endif
  }

  // The sub-command `key` prints `output` and exits with `status`.
  void answer(std::string_view key, std::string_view output, int status) {
    writeText(dir_ / (std::string(key) + ".out"), output);
    writeText(dir_ / (std::string(key) + ".rc"), std::to_string(status));
  }

  // Each call's arguments, in call order.
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> calls;
    const std::filesystem::path log = dir_ / (name_ + ".log");
    if (!std::filesystem::exists(log)) return calls;
    std::string text = readText(log);
    std::size_t begin = 0;
    while (begin < text.size()) {
      const std::size_t end = text.find('\n', begin);
      const std::string line = text.substr(begin, end - begin);
      begin = end + 1;
      if (line == "---") {
        calls.emplace_back();
      } else {
        calls.back().push_back(line);
      }
    }
    return calls;
  }

  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::string name_;
};

}  // namespace veze::test
