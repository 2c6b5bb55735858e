// What every Windows room needs of Win32 besides its own calls: <windows.h> without the min and
// max macros that break the standard library, text between UTF-8 (the tree's) and UTF-16 (Win32's),
// a variable from Win32's copy of the environment, and the system's words for an error code.
// Only files built for Windows include it.
#ifndef BASE_WIN32_H_
#define BASE_WIN32_H_

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace base::win32 {

// The UTF-16 form of UTF-8 `text`; empty when Win32 cannot convert it.
inline std::wstring wide_of(std::string_view text) {
  if (text.empty()) {
    return {};
  }
  const int size = static_cast<int>(text.size());
  const int wide = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(wide > 0 ? wide : 0), L'\0');
  if (wide > 0) {
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), wide);
  }
  return out;
}

// The UTF-8 form of UTF-16 `text`; empty when Win32 cannot convert it.
inline std::string utf8_of(std::wstring_view text) {
  if (text.empty()) {
    return {};
  }
  const int size = static_cast<int>(text.size());
  const int bytes =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), bytes, nullptr, nullptr);
  }
  return out;
}

// The variable `name` as UTF-8, or none when it is unset. Win32's copy of the environment, not
// the C runtime's: the two can differ, and a parent process sets the former.
inline std::optional<std::string> variable(std::string_view name) {
  const std::wstring wide_name = wide_of(name);
  std::wstring value(256, L'\0');
  while (true) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD needed = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                   static_cast<DWORD>(value.size()));
    if (needed == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        return std::nullopt;
      }
      return std::string();
    }
    if (needed < value.size()) {
      value.resize(needed);
      return utf8_of(value);
    }
    value.assign(needed, L'\0');
  }
}

// The system's text for Win32 error `code`, without its closing full stop and line end; empty
// when the system has none.
inline std::string error_text(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length > 0 ? utf8_of(std::wstring_view(text, length)) : std::string();
  ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == '.' || message.back() == ' ')) {
    message.pop_back();
  }
  return message;
}

}  // namespace base::win32

#endif  // BASE_WIN32_H_
