// Child processes on POSIX: fork/exec with the program resolved on PATH
// beforehand, so the child only makes async-signal-safe calls. A
// close-on-exec pipe tells the parent whether exec itself failed.

#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string_view>

#include "platform/env.h"
#include "platform/posix/os_error.h"
#include "platform/posix/unique_fd.h"

namespace veze::platform {
namespace {

using Clock = std::chrono::steady_clock;

// How long the parent sleeps between checks on the child at most; the first
// checks come sooner so that quick programs are not slowed down.
constexpr std::chrono::milliseconds kMaxCheckInterval{50};
// The most a pipe can hold (Linux allows raising a pipe to 1 MiB).
constexpr std::size_t kDrainLimit = 1 << 20;

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program's path: argv[0] itself when it names a path, else the first
// executable match in a PATH folder. Empty PATH entries (the current
// folder) are skipped so that a checked-out repository cannot plant a
// program.
Result<std::string> findProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  std::string path = envOr("PATH");
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t end = std::min(path.find(':', begin), path.size());
    if (end > begin) {
      std::string candidate = path.substr(begin, end - begin) + "/" + name;
      if (isExecutableFile(candidate)) return candidate;
    }
    begin = end + 1;
  }
  return fail("exec: \"" + name + "\": executable file not found in $PATH");
}

// Moves a descriptor above 0-2, so that the child's dup2 calls never
// overwrite each other even when the agent runs with a closed standard
// stream.
int aboveStdio(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ::close(fd);
  return moved;
}

std::array<int, 2> rawPipe() {
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC) != 0) return {-1, -1};
  return {aboveStdio(fds[0]), aboveStdio(fds[1])};
}

// A close-on-exec pipe.
struct Pipe {
  Pipe() : Pipe(rawPipe()) {}
  bool ok() const { return readEnd && writeEnd; }

  UniqueFd readEnd;
  UniqueFd writeEnd;

 private:
  explicit Pipe(std::array<int, 2> fds) : readEnd(fds[0]), writeEnd(fds[1]) {}
};

// argv as the exec call wants it; the strings must outlive the vector.
std::vector<char*> execArgs(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  return args;
}

// Child side, between fork and exec: async-signal-safe calls only.
void resetSignals() {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &standard, nullptr);
}

// What a child that could not exec tells its parent before exiting.
struct ChildFailure {
  enum Stage : int { kSetup = 1, kChdir, kExec } stage;
  int code;
};

[[noreturn]] void reportAndExit(int reportFd, ChildFailure::Stage stage) {
  ChildFailure failure{stage, errno};
  [[maybe_unused]] ssize_t written = ::write(reportFd, &failure, sizeof failure);
  ::_exit(127);
}

// The child's report; none when exec succeeded (the pipe closed on exec).
std::optional<ChildFailure> childFailure(UniqueFd& reportRead) {
  std::string report;
  readAll(reportRead.get(), report);
  reportRead.close();
  if (report.size() < sizeof(ChildFailure)) return std::nullopt;
  ChildFailure failure{};
  std::copy_n(report.data(), sizeof failure, reinterpret_cast<char*>(&failure));
  return failure;
}

// Reaps the child, retrying interrupted waits; the raw wait status.
int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

int exitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// The parent's ends of the child's stdout and stderr, read without
// blocking as data arrives.
class OutputPipes {
 public:
  OutputPipes(UniqueFd& out, UniqueFd& err) : fds_{&out, &err} {
    for (UniqueFd* fd : fds_) ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) | O_NONBLOCK);
  }

  bool anyOpen() const { return *fds_[0] || *fds_[1]; }

  // Waits up to `timeout` for output and takes what is there.
  void pump(std::chrono::milliseconds timeout) {
    std::array<pollfd, 2> polls{};
    for (std::size_t i = 0; i < fds_.size(); ++i) polls[i] = pollfd{fds_[i]->get(), POLLIN, 0};
    // A closed descriptor (-1) is ignored by poll.
    if (::poll(polls.data(), polls.size(), static_cast<int>(timeout.count())) > 0) drain();
  }

  // Takes what is readable now, closing a pipe at its end or on error. At
  // most one pipe's capacity is taken per call, so a grandchild that never
  // stops writing cannot keep the caller here.
  void drain() {
    for (std::size_t i = 0; i < fds_.size(); ++i) {
      std::size_t budget = kDrainLimit;
      while (*fds_[i] && budget > 0) {
        char buffer[65536];
        ssize_t n = ::read(fds_[i]->get(), buffer, std::min(budget, sizeof buffer));
        if (n > 0) {
          texts_[i].append(buffer, static_cast<std::size_t>(n));
          budget -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
          continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
          break;
        } else {
          fds_[i]->close();
        }
      }
    }
  }

  std::string& stdoutText() { return texts_[0]; }
  std::string& stderrText() { return texts_[1]; }

 private:
  std::array<UniqueFd*, 2> fds_;
  std::array<std::string, 2> texts_;
};

}  // namespace

Result<ProcessOutput> runWithDeadline(const std::vector<std::string>& argv,
                                      const std::filesystem::path& workingDir,
                                      std::chrono::milliseconds deadline) {
  if (argv.empty()) return fail("exec: no program given");
  auto program = findProgram(argv[0]);
  if (!program) return fail(program.error());
  Pipe out, err, report;
  if (!out.ok() || !err.ok() || !report.ok()) return fail("pipe: " + errnoText(errno));

  std::vector<char*> args = execArgs(argv);
  const std::string dir = workingDir.string();
  const Clock::time_point end = Clock::now() + deadline;

  pid_t pid = ::fork();
  if (pid < 0) return fail("fork/exec " + *program + ": " + errnoText(errno));
  if (pid == 0) {
    const int reportFd = report.writeEnd.get();
    ::setpgid(0, 0);
    resetSignals();
    int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(out.writeEnd.get(), STDOUT_FILENO) < 0 ||
        ::dup2(err.writeEnd.get(), STDERR_FILENO) < 0) {
      reportAndExit(reportFd, ChildFailure::kSetup);
    }
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) reportAndExit(reportFd, ChildFailure::kChdir);
    ::execv(program->c_str(), args.data());
    reportAndExit(reportFd, ChildFailure::kExec);
  }

  // Also set from this side: whichever runs first, the group exists before
  // the deadline could need it.
  ::setpgid(pid, pid);
  out.writeEnd.close();
  err.writeEnd.close();
  report.writeEnd.close();
  if (auto failure = childFailure(report.readEnd)) {
    reap(pid);
    if (failure->stage == ChildFailure::kChdir) return fail("chdir " + dir + ": " + errnoText(failure->code));
    return fail("fork/exec " + *program + ": " + errnoText(failure->code));
  }

  OutputPipes pipes(out.readEnd, err.readEnd);
  std::chrono::milliseconds interval{1};
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return fail("wait " + *program + ": " + errnoText(errno));
    auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      reap(pid);
      return fail(argv[0] + ": killed after the deadline of " + std::to_string(deadline.count()) + " ms");
    }
    auto wait = std::min({interval, left, kMaxCheckInterval});
    if (pipes.anyOpen()) {
      pipes.pump(wait);
    } else {
      ::poll(nullptr, 0, static_cast<int>(wait.count()));
    }
    interval = std::min(interval * 2, kMaxCheckInterval);
  }
  // The child is gone and everything it wrote is in the pipes; output that a
  // grandchild writes later is not waited for.
  pipes.drain();
  return ProcessOutput{exitCodeOf(status), std::move(pipes.stdoutText()), std::move(pipes.stderrText())};
}

Status spawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail("exec: no program given");
  auto program = findProgram(argv[0]);
  if (!program) return fail(program.error());
  Pipe report;
  if (!report.ok()) return fail("pipe: " + errnoText(errno));
  std::vector<char*> args = execArgs(argv);

  // Fork twice: the middle process exits at once, so the helper is adopted
  // by init and never lingers as a zombie of a long-lived parent.
  pid_t middle = ::fork();
  if (middle < 0) return fail("fork/exec " + *program + ": " + errnoText(errno));
  if (middle == 0) {
    const int reportFd = report.writeEnd.get();
    pid_t helper = ::fork();
    if (helper < 0) reportAndExit(reportFd, ChildFailure::kSetup);
    if (helper > 0) ::_exit(0);
    ::setsid();
    resetSignals();
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(null, STDOUT_FILENO) < 0 ||
        ::dup2(null, STDERR_FILENO) < 0) {
      reportAndExit(reportFd, ChildFailure::kSetup);
    }
    ::execv(program->c_str(), args.data());
    reportAndExit(reportFd, ChildFailure::kExec);
  }
  report.writeEnd.close();
  reap(middle);
  if (auto failure = childFailure(report.readEnd)) {
    return fail("fork/exec " + *program + ": " + errnoText(failure->code));
  }
  return {};
}

Status spawnOrphan(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail("exec: no program given");
  auto program = findProgram(argv[0]);
  if (!program) return fail(program.error());
  std::vector<char*> args = execArgs(argv);

  // posix_spawn shares this process's memory with the child until its exec
  // rather than copying the maps, and reports a failed exec itself.
  posix_spawn_file_actions_t streams;
  posix_spawn_file_actions_init(&streams);
  posix_spawn_file_actions_addopen(&streams, STDIN_FILENO, "/dev/null", O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&streams, STDIN_FILENO, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&streams, STDIN_FILENO, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Handlers end with the exec; of the signals ignored, only SIGPIPE is the
  // agent's doing.
  sigset_t changed;
  sigemptyset(&changed);
  sigaddset(&changed, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &changed);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t child = 0;
  const int code = ::posix_spawn(&child, program->c_str(), &streams, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&streams);
  if (code != 0) return fail("fork/exec " + *program + ": " + errnoText(code));
  return {};
}

}  // namespace veze::platform
