#include "base/environment.hpp"

#include <windows.h>

#include <cstdlib>
#include <string>

#include "base/windows/utf16.hpp"

namespace lupre::base {

namespace {

// The wide value, or nullopt when the variable is not set.
std::optional<std::wstring> wideValue(const std::wstring& name) {
  SetLastError(ERROR_SUCCESS);
  const DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  if (size == 0) {
    // Set but empty also gives 0, without an error.
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
      return std::nullopt;
    }
    return std::wstring();
  }
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name.c_str(), value.data(), size);
  value.resize(length);
  return value;
}

}  // namespace

std::optional<std::string> environmentValue(const char* name) {
  std::optional<std::wstring> value = wideValue(widen(name));
  if (!value) {
    return std::nullopt;
  }
  return narrow(*value);
}

void eraseEnvironmentValue(const char* name) {
  const std::wstring wideName = widen(name);
  if (std::optional<std::wstring> value = wideValue(wideName)) {
    // The process's block is overwritten first, then the variable goes; the C runtime's own
    // copy goes too.
    const std::wstring blank(value->size(), L'0');
    SetEnvironmentVariableW(wideName.c_str(), blank.c_str());
    SetEnvironmentVariableW(wideName.c_str(), nullptr);
    _wputenv_s(wideName.c_str(), L"");
  }
}

void setEnvironmentValue(const char* name, const std::string& value) {
  // The C runtime's copy too, which its own functions (the time zone's TZ among them) read.
  _wputenv_s(widen(name).c_str(), widen(value).c_str());
}

}  // namespace lupre::base
