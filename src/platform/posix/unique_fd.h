#pragma once

#include <string>
#include <string_view>

namespace veze::platform {

// Owns a file descriptor and closes it on scope exit.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now; the errno value of a failed close, else 0.
  int close();

 private:
  int fd_;
};

// Reads to end of file, retrying interrupted reads; errno or 0.
int readAll(int fd, std::string& out);
// Writes every byte, retrying short and interrupted writes; errno or 0.
int writeAll(int fd, std::string_view data);

}  // namespace veze::platform
