// A small tmpfs mounted for one test, to meet a full file system for real.
// Mounting needs privileges a test run may not have: check mounted() and
// skip the test without them. Windows has no tmpfs: nothing is mounted.
#pragma once

#ifndef _WIN32
#include <sys/mount.h>
#endif

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

namespace veze::test {

class TmpfsMount {
 public:
  // Mounts a tmpfs of `size` (for example "256k") on `dir`, created here.
  TmpfsMount(std::filesystem::path dir, const std::string& size) : dir_(std::move(dir)) {
    std::filesystem::create_directories(dir_);
#ifndef _WIN32
    const std::string options = "size=" + size + ",mode=0700";
    mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
#else
    (void)size;
#endif
  }
  ~TmpfsMount() {
#ifndef _WIN32
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
#endif
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }

  // Writes a filler file until the file system refuses another byte.
  void fill() const {
    std::FILE* filler = std::fopen((dir_ / "filler").string().c_str(), "wb");
    if (filler == nullptr) return;
    std::setvbuf(filler, nullptr, _IONBF, 0);
    const std::string page(4096, 'x');
    while (std::fwrite(page.data(), 1, page.size(), filler) == page.size()) {
    }
    while (std::fputc('x', filler) != EOF) {
    }
    std::fclose(filler);
  }
  // Gives the space back.
  void drain() const { std::filesystem::remove(dir_ / "filler"); }

 private:
  std::filesystem::path dir_;
  bool mounted_ = false;
};

}  // namespace veze::test
