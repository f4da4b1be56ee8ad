// Executable search on Windows: PATH folders, PATHEXT extensions.

#include "platform/search_path.h"

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/windows/win_text.h"

namespace veze::platform {
namespace {

// Stands in when PATHEXT is unset or empty.
constexpr std::string_view kDefaultExtensions = ".com;.exe;.bat;.cmd";

std::wstring lowered(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
  return text;
}

std::vector<std::wstring> splitList(const std::wstring& list) {
  std::vector<std::wstring> parts;
  std::size_t begin = 0;
  // The bound includes size so that the text after the last ';' is handled as well. For "a;;b" the
  // parts are "a", an empty one and "b"; begin then becomes 5, past the size of 4, and the loop
  // ends.
  while (begin <= list.size()) {
    std::size_t end = std::min(list.find(L';', begin), list.size());
    std::wstring part = list.substr(begin, end - begin);
    // PATH entries may be quoted to protect a ';' inside them.
    part.erase(std::remove(part.begin(), part.end(), L'"'), part.end());
    // Callers rely on no part being empty: they call front() and back() unchecked.
    if (!part.empty()) parts.push_back(part);
    begin = end + 1;
  }
  return parts;
}

std::vector<std::wstring> executableExtensions() {
  std::string configured = envOr("PATHEXT");
  std::vector<std::wstring> extensions;
  for (std::wstring& extension : splitList(widen(configured.empty() ? kDefaultExtensions : configured))) {
    // "EXE" and ".EXE" both end up as ".exe", the form the suffix test on the lowered name needs.
    if (extension.front() != L'.') extension.insert(extension.begin(), L'.');
    extensions.push_back(lowered(extension));
  }
  return extensions;
}

bool isFile(const std::wstring& candidate) {
  DWORD attributes = GetFileAttributesW(candidate.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Accepts "C:\bin", "C:/bin" and "\\server\share"; refuses "bin", "\bin" and the drive-relative
// "C:bin".
bool isAbsolute(const std::wstring& folder) {
  bool drive = folder.size() >= 3 && folder[1] == L':' && (folder[2] == L'\\' || folder[2] == L'/');
  return drive || folder.rfind(L"\\\\", 0) == 0;
}

}  // namespace

bool onSearchPath(std::string_view name) {
  if (name.empty() || name.find_first_of("/\\:") != std::string_view::npos) return false;
  std::wstring wideName = widen(name);
  std::vector<std::wstring> extensions = executableExtensions();
  std::wstring nameLower = lowered(wideName);
  bool hasExtension = std::any_of(extensions.begin(), extensions.end(), [&](const std::wstring& ext) {
    // The name must be longer than the extension, so a bare ".exe" does not count as having one.
    return nameLower.size() > ext.size() && nameLower.ends_with(ext);
  });
  for (const std::wstring& folder : splitList(widen(envOr("PATH")))) {
    // A relative entry would make the answer depend on the current directory.
    if (!isAbsolute(folder)) continue;
    std::wstring base = folder + (folder.back() == L'\\' ? L"" : L"\\") + wideName;
    // "tool.exe" is tried as it stands and then with each extension added; a file named plain
    // "tool" is not a match.
    if (hasExtension && isFile(base)) return true;
    for (const std::wstring& extension : extensions) {
      if (isFile(base + extension)) return true;
    }
  }
  return false;
}

}  // namespace veze::platform
