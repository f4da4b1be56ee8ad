// Child processes on Windows: CreateProcessW inside a job object, so the
// deadline kills the whole tree, with output taken through PeekNamedPipe
// while waiting on the process handle, so a grandchild that holds the
// pipes open cannot stall the caller.

#include "platform/process.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/env.h"

namespace veze::platform {
namespace {

using Clock = std::chrono::steady_clock;
constexpr DWORD kCheckIntervalMs = 10;
constexpr DWORD kPipeBufferSize = 65536;

class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void reset() {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

Error systemError(std::string_view call, const std::string& subject) {
  return Error(std::string(call) + " " + subject + ": Windows error " + std::to_string(GetLastError()));
}

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// Quotes one argument so that the C runtime's command-line splitter gives
// it back unchanged.
std::wstring quoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  for (auto it = arg.begin();; ++it) {
    std::size_t backslashes = 0;
    while (it != arg.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == arg.end()) {
      quoted.append(backslashes * 2, L'\\');
      break;
    }
    quoted.append(*it == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    quoted.push_back(*it);
  }
  quoted.push_back(L'"');
  return quoted;
}

std::wstring commandLine(const std::vector<std::string>& argv) {
  std::wstring line;
  for (const std::string& arg : argv) {
    if (!line.empty()) line.push_back(L' ');
    line += quoteArgument(widen(arg));
  }
  return line;
}

// The program's path: argv[0] when it names a path, else the first match
// of the name, or the name with ".exe", in a PATH folder. The current
// folder is not searched, unlike CreateProcess's own search.
Result<std::wstring> findProgram(const std::string& name) {
  if (name.find_first_of("/\\:") != std::string::npos) return widen(name);
  std::string path = envOr("PATH");
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t end = std::min(path.find(';', begin), path.size());
    if (end > begin) {
      std::wstring base = widen(path.substr(begin, end - begin)) + L"\\" + widen(name);
      for (const std::wstring& candidate : {base, base + L".exe"}) {
        DWORD attributes = GetFileAttributesW(candidate.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
          return candidate;
      }
    }
    begin = end + 1;
  }
  return fail("exec: \"" + name + "\": executable file not found in %PATH%");
}

// Appends what the pipe holds now, without blocking; bytes that arrive
// meanwhile wait for the next call, so a writer that never stops cannot
// keep the caller here.
void drain(HANDLE pipe, std::string& out) {
  DWORD available = 0;
  if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return;
  while (available > 0) {
    char buffer[kPipeBufferSize];
    DWORD got = 0;
    if (!ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) || got == 0) return;
    out.append(buffer, got);
    available -= got;
  }
}

}  // namespace

Result<ProcessOutput> runWithDeadline(const std::vector<std::string>& argv,
                                      const std::filesystem::path& workingDir,
                                      std::chrono::milliseconds deadline) {
  if (argv.empty()) return fail("exec: no program given");
  auto program = findProgram(argv[0]);
  if (!program) return fail(program.error());

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(outRead.out(), outWrite.out(), &inheritable, kPipeBufferSize) ||
      !CreatePipe(errRead.out(), errWrite.out(), &inheritable, kPipeBufferSize)) {
    return fail(systemError("CreatePipe", argv[0]));
  }
  SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead.get(), HANDLE_FLAG_INHERIT, 0);
  Handle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = outWrite.get();
  startup.hStdError = errWrite.get();
  PROCESS_INFORMATION info{};
  std::wstring line = commandLine(argv);
  std::wstring dir = workingDir.wstring();
  if (!CreateProcessW(program->c_str(), line.data(), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, dir.empty() ? nullptr : dir.c_str(),
                      &startup, &info)) {
    return fail(systemError("CreateProcess", argv[0]));
  }
  Handle process(info.hProcess);
  Handle thread(info.hThread);
  // Without a job (the agent's own job may forbid nesting) only the child
  // itself can be killed.
  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (job && !AssignProcessToJobObject(job.get(), process.get())) job.reset();
  ResumeThread(thread.get());
  outWrite.reset();
  errWrite.reset();
  input.reset();

  ProcessOutput output;
  const Clock::time_point end = Clock::now() + deadline;
  for (;;) {
    drain(outRead.get(), output.stdoutText);
    drain(errRead.get(), output.stderrText);
    auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) {
      if (job) TerminateJobObject(job.get(), 1);
      TerminateProcess(process.get(), 1);
      WaitForSingleObject(process.get(), INFINITE);
      return fail(argv[0] + ": killed after the deadline of " + std::to_string(deadline.count()) + " ms");
    }
    DWORD wait = std::min<DWORD>(static_cast<DWORD>(left.count()), kCheckIntervalMs);
    if (WaitForSingleObject(process.get(), wait) == WAIT_OBJECT_0) break;
  }
  drain(outRead.get(), output.stdoutText);
  drain(errRead.get(), output.stderrText);
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  output.exitCode = static_cast<int>(code);
  return output;
}

Status spawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail("exec: no program given");
  auto program = findProgram(argv[0]);
  if (!program) return fail(program.error());
  std::wstring line = commandLine(argv);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // Leaving the agent's job lets the helper outlive a service stop; a job
  // that forbids breaking away still gets a detached helper.
  const DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP;
  if (!CreateProcessW(program->c_str(), line.data(), nullptr, nullptr, FALSE,
                      flags | CREATE_BREAKAWAY_FROM_JOB, nullptr, nullptr, &startup, &info) &&
      !CreateProcessW(program->c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                      &startup, &info)) {
    return fail(systemError("CreateProcess", argv[0]));
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return {};
}

// A Windows process leaves no zombie: the detached start serves as it is.
Status spawnOrphan(const std::vector<std::string>& argv) { return spawnDetached(argv); }

}  // namespace veze::platform
