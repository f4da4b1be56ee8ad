// The Windows twin of StubTool's shell script: copied next to its log as
// schtasks.exe or powershell.exe, it appends "---" and each argument to
// <name>.log in its own folder, then prints <key>.out and exits with
// <key>.rc, where the key is the argument named by <name>.key (1-based)
// without a leading "/".
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::filesystem::path exe(std::wstring(self, length));
  const std::filesystem::path dir = exe.parent_path();
  const std::string name = exe.stem().string();

  std::ofstream log(dir / (name + ".log"), std::ios::binary | std::ios::app);
  log << "---\n";
  for (int i = 1; i < argc; ++i) log << argv[i] << '\n';
  log.close();

  const int keyArgument = std::atoi(readAll(dir / (name + ".key")).c_str());
  if (keyArgument < 1 || keyArgument >= argc) return 0;
  std::string key = argv[keyArgument];
  if (!key.empty() && key.front() == '/') key.erase(0, 1);
  _setmode(_fileno(stdout), _O_BINARY);
  const std::string out = readAll(dir / (key + ".out"));
  std::fwrite(out.data(), 1, out.size(), stdout);
  const std::string rc = readAll(dir / (key + ".rc"));
  return rc.empty() ? 0 : std::atoi(rc.c_str());
}
