// A real git repository in a test's temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/strings.h"
#include "platform/files.h"
#include "platform/process.h"

namespace veze::test {

// Builds a git repository in a given folder and lets a test write files, commit them and read HEAD
// with the real git program. The constructor makes the folder, initialises it, writes and commits
// the files and only then reads HEAD, so start() keeps naming that first commit after later ones.
// Git commands go through git(), which records a failure and lets the test run on.
class GitRepo {
 public:
  // Creates the repository with one commit of `files` (name, content).
  GitRepo(std::filesystem::path dir, std::initializer_list<std::pair<std::string, std::string>> files)
      : dir_(std::move(dir)) {
    EXPECT_TRUE(platform::makeDirs(dir_));
    git({"init", "-q"});
    for (const auto& [name, content] : files) write(name, content);
    commitAll();
    start_ = head();
  }

  const std::filesystem::path& dir() const { return dir_; }
  // HEAD when the repository was made.
  const std::string& start() const { return start_; }

  std::string git(std::initializer_list<std::string> args) const {
    // The identity and the signing switch are given on each call, so commits work whatever git
    // configuration the machine has.
    std::vector<std::string> argv = {"git",
                                     "-C",
                                     dir_.string(),
                                     "-c",
                                     "user.name=Test",
                                     "-c",
                                     "user.email=test@example.com",
                                     "-c",
                                     "commit.gpgsign=false"};
    argv.insert(argv.end(), args);
    auto run = platform::runWithDeadline(argv, {}, std::chrono::seconds(20));
    // An ASSERT would not compile here, since it can only be used in functions that return void.
    EXPECT_TRUE(run && run->exitCode == 0) << (run ? run->stderrText : run.error().message());
    return run ? run->stdoutText : "";
  }
  void write(const std::string& name, const std::string& content) const {
    EXPECT_TRUE(platform::writeFile(dir_ / name, content, 0644));
  }
  void commitAll() const {
    git({"add", "-A"});
    // Git refuses a commit without changes, which git() would record as a failure, so something
    // must have changed first.
    git({"commit", "-q", "-m", "change"});
  }
  std::string head() const { return std::string(trimSpace(git({"rev-parse", "HEAD"}))); }

 private:
  std::filesystem::path dir_;
  std::string start_;
};

}  // namespace veze::test
