// Text conversions and Go-shaped system errors on Windows.

#include "platform/windows/win_text.h"

namespace veze::platform {

std::wstring widen(std::string_view text) {
  // The conversion call treats a zero length as an error, so empty text is answered here.
  if (text.empty()) return {};
  // The first call, without a buffer, only measures. As the length is passed explicitly, no
  // terminator is counted, and the second call fills exactly size units.
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  // Same measure-then-fill pair as in widen; the size is now in bytes, which can exceed the number
  // of UTF-16 units.
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                 nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                      nullptr);
  return out;
}

std::string pathText(const std::filesystem::path& path) { return narrow(path.native()); }

std::string systemMessage(DWORD code) {
  // No insert arguments are passed, so placeholders such as %1 must stay in the text as they are.
  constexpr DWORD kFlags =
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_IGNORE_INSERTS;
  wchar_t buffer[300];
  DWORD length = FormatMessageW(kFlags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buffer,
                                300, nullptr);
  // Without a US English text for the code, language 0 lets the system pick one it has.
  if (length == 0) length = FormatMessageW(kFlags, nullptr, code, 0, buffer, 300, nullptr);
  if (length == 0) return "winapi error #" + std::to_string(code);
  while (length > 0 && (buffer[length - 1] == L'\n' || buffer[length - 1] == L'\r')) --length;
  return narrow(std::wstring_view(buffer, length));
}

Error pathError(std::string_view op, const std::filesystem::path& path, DWORD code) {
  // Windows reports a missing last component and a missing folder on the way to it with different
  // codes; both count as not found.
  bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
  return Error(std::string(op) + " " + pathText(path) + ": " + systemMessage(code),
               missing ? ErrorKind::kNotFound : ErrorKind::kGeneric);
}

}  // namespace veze::platform
