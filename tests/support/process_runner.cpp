/*
 * Runs a program with given input, environment, folder and time limit, and collects its output and
 * exit code. runProcess forks, then one loop feeds stdin, drains both output pipes and checks for
 * the child's end, so that neither side blocks on a full pipe. runVeze adds the path of the
 * program under test in front of the arguments and uses the same path.
 */
#include "process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>

extern char** environ;

namespace veze::test {
namespace {

struct Pipe {
  int read = -1;
  int write = -1;
};

// Close-on-exec keeps these descriptors out of the started program; the copies made by dup2 do not
// inherit the flag and stay open.
Pipe makePipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  return {fds[0], fds[1]};
}

// Resets the descriptor to -1, which makes a second call harmless and marks the pipe as finished
// for the loop below.
void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Starts from this process's variables and applies the options on top: a value sets or replaces a
// variable, an empty optional removes it.
std::vector<std::string> mergedEnvironment(const RunOptions& options) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : options.env) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : variables) out.push_back(name + "=" + value);
  return out;
}

// The result points into the given strings, so they must outlive it unchanged. The closing null is
// the end mark that exec and environ require.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

RunResult runProcess(const std::vector<std::string>& argv, const RunOptions& options) {
  // Everything the child needs is prepared before fork: after it, only
  // async-signal-safe calls.
  std::vector<std::string> args = argv;
  std::vector<std::string> environment = mergedEnvironment(options);
  std::vector<char*> argPointers = pointers(args);
  std::vector<char*> envPointers = pointers(environment);
  const std::string workingDir = options.workingDir.string();

  Pipe input = makePipe();
  Pipe output = makePipe();
  Pipe errors = makePipe();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    // The child leads its own process group, so a timeout can kill it together with its
    // descendants. Parent and child both make this call, because either may run first.
    setpgid(0, 0);
    dup2(input.read, STDIN_FILENO);
    dup2(output.write, STDOUT_FILENO);
    dup2(errors.write, STDERR_FILENO);
    // _exit skips the parent's exit handlers and buffered output, which the child holds as copies.
    // A failed chdir and a failed exec both end with 127.
    if (!workingDir.empty() && chdir(workingDir.c_str()) != 0) _exit(127);
    environ = envPointers.data();
    execvp(argPointers[0], argPointers.data());
    _exit(127);
  }
  setpgid(pid, pid);
  // The parent gives up the child's ends; an open write end here would keep the output pipes from
  // ever reporting their end.
  closeFd(input.read);
  closeFd(output.write);
  closeFd(errors.write);
  // One loop serves all three pipes, so no single read or write may block.
  for (const int fd : {input.write, output.read, errors.read}) fcntl(fd, F_SETFL, O_NONBLOCK);
  // A child that closes stdin early then causes a write error instead of ending the test process.
  // The setting stays in force after the call.
  signal(SIGPIPE, SIG_IGN);

  RunResult result;
  std::size_t written = 0;
  // Closing at once lets a child that reads stdin see its end.
  if (options.stdinBytes.empty()) closeFd(input.write);
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  int status = 0;
  bool exited = false;
  while (!exited) {
    std::array<pollfd, 3> fds = {
        {{output.read, POLLIN, 0}, {errors.read, POLLIN, 0}, {input.write, POLLOUT, 0}}};
    // Waits at most 20 ms, so exit and deadline are checked regularly even without traffic.
    // Entries with a descriptor of -1 are ignored.
    poll(fds.data(), fds.size(), 20);
    std::array<char, 65536> buffer;
    for (auto [fd, sink] : {std::pair{&output.read, &result.out}, std::pair{&errors.read, &result.err}}) {
      if (*fd < 0) continue;
      const ssize_t n = read(*fd, buffer.data(), buffer.size());
      if (n > 0) sink->append(buffer.data(), static_cast<std::size_t>(n));
      // Zero means that every write end is closed; a negative result is usually just an empty
      // pipe, so the descriptor stays open.
      if (n == 0) closeFd(*fd);
    }
    if (input.write >= 0) {
      const ssize_t n =
          write(input.write, options.stdinBytes.data() + written, options.stdinBytes.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // A full pipe is tried again on the next pass; any other error, or the last byte sent,
      // closes stdin.
      if ((n < 0 && errno != EAGAIN) || written == options.stdinBytes.size()) closeFd(input.write);
    }
    // Reap the child itself; a grandchild holding the pipes cannot stall us.
    exited = waitpid(pid, &status, WNOHANG) == pid;
    if (!exited && std::chrono::steady_clock::now() >= deadline) {
      // The negative id addresses the whole group, and the blocking wait then reaps the child and
      // fills in its status.
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.timedOut = true;
      exited = true;
    }
  }
  // Output the child wrote just before exiting is still in the pipes.
  for (auto [fd, sink] : {std::pair{&output.read, &result.out}, std::pair{&errors.read, &result.err}}) {
    if (*fd < 0) continue;
    std::array<char, 65536> buffer;
    // Stops at the first empty read instead of waiting for the end, which a surviving grandchild
    // could hold off.
    for (ssize_t n; (n = read(*fd, buffer.data(), buffer.size())) > 0;) {
      sink->append(buffer.data(), static_cast<std::size_t>(n));
    }
    closeFd(*fd);
  }
  closeFd(input.write);
  // A child ended by a signal, as after a timeout, gives -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

RunResult runVeze(const std::vector<std::string>& args, const RunOptions& options) {
  const char* other = std::getenv("VEZE_TEST_BINARY");
  // A non-empty VEZE_TEST_BINARY replaces the built-in path; an empty one counts as unset.
  std::vector<std::string> argv{other != nullptr && *other != '\0' ? other : VEZE_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProcess(argv, options);
}

}  // namespace veze::test
