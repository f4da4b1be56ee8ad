#ifndef _WIN32  // POSIX descriptors, modes and processes; the Windows side has its own tests
#include "platform/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

namespace veze::platform {
namespace {

// Puts `fd` on standard input for the test's lifetime.
class StdinSwap {
 public:
  explicit StdinSwap(int fd) : saved_(::dup(STDIN_FILENO)) { ::dup2(fd, STDIN_FILENO); }
  ~StdinSwap() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

TEST(ConsoleTest, PipedInputIsReadToItsEnd) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Larger than a pipe's buffer, so reading must loop while the writer runs.
  std::string input(300000, 'h');
  input.back() = '}';
  std::jthread writer([&] {
    std::string_view rest = input;
    while (!rest.empty()) {
      ssize_t n = ::write(fds[1], rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fds[1]);
  });
  StdinSwap swap(fds[0]);
  ::close(fds[0]);
  EXPECT_FALSE(stdinIsInteractive());
  EXPECT_EQ(readAllStdin(), input);
}

TEST(ConsoleTest, CharacterDeviceCountsAsInteractive) {
  int null = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(null, 0);
  StdinSwap swap(null);
  ::close(null);
  EXPECT_TRUE(stdinIsInteractive());
}

}  // namespace
}  // namespace veze::platform

#endif  // _WIN32
