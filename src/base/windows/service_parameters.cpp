#include "base/windows/service_parameters.hpp"

#include <string_view>
#include <vector>

#include "base/environment.hpp"
#include "base/os_error.hpp"
#include "base/windows/owners_only.hpp"
#include "base/windows/utf16.hpp"

namespace lupre::base {

namespace {

Error keyError(std::string_view step, const std::wstring& path, LSTATUS code) {
  return Error(
      std::string(step) + " " + narrow(path) + ": " +
      describeSystemError(std::error_code(static_cast<int>(code), std::system_category())));
}

// Only the service's own variables: the key cannot reach PATH or TEMP of the process.
bool isSettingName(std::wstring_view name) {
  return name.starts_with(L"LUPRE_") || name.starts_with(L"HTTP_");
}

// A REG_SZ value's text: up to its first terminating zero, which the data may or may not hold.
std::wstring textOf(const std::vector<wchar_t>& data, DWORD bytes) {
  std::wstring text(data.data(), bytes / sizeof(wchar_t));
  if (const std::size_t end = text.find(L'\0'); end != std::wstring::npos) {
    text.resize(end);
  }
  return text;
}

}  // namespace

Status takeSettingsFromKey(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  const LSTATUS opened =
      RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | READ_CONTROL | WRITE_DAC, &key);
  if (opened == ERROR_FILE_NOT_FOUND) {
    return {};
  }
  if (opened != ERROR_SUCCESS) {
    return keyError("open", path, opened);
  }
  // Each start, in case the key was made or its access changed since.
  const DWORD restricted =
      restrictToOwners(static_cast<HANDLE>(key), SE_REGISTRY_KEY, OwnersOnlyKind::registryKey);
  if (restricted != ERROR_SUCCESS) {
    RegCloseKey(key);
    return keyError("restrict access to", path, static_cast<LSTATUS>(restricted));
  }
  DWORD longestName = 0;
  DWORD longestData = 0;
  if (const LSTATUS sized =
          RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           &longestName, &longestData, nullptr, nullptr);
      sized != ERROR_SUCCESS) {
    RegCloseKey(key);
    return keyError("read", path, sized);
  }
  std::vector<wchar_t> name(longestName + 1);
  std::vector<wchar_t> data(longestData / sizeof(wchar_t) + 1);
  for (DWORD index = 0;; ++index) {
    DWORD nameLength = static_cast<DWORD>(name.size());
    DWORD type = 0;
    DWORD bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    const LSTATUS read = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type,
                                       reinterpret_cast<BYTE*>(data.data()), &bytes);
    if (read == ERROR_NO_MORE_ITEMS) {
      break;
    }
    if (read != ERROR_SUCCESS) {
      RegCloseKey(key);
      return keyError("read", path, read);
    }
    const std::wstring_view valueName(name.data(), nameLength);
    if (type == REG_SZ && isSettingName(valueName)) {
      std::wstring text = textOf(data, bytes);
      std::string value = narrow(text);
      setEnvironmentValue(narrow(valueName).c_str(), value);
      // The password's copies go; the environment's own is wiped once it is hashed.
      SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
      SecureZeroMemory(value.data(), value.size());
    }
    SecureZeroMemory(data.data(), data.size() * sizeof(wchar_t));
  }
  RegCloseKey(key);
  return {};
}

}  // namespace lupre::base
