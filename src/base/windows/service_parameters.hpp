#pragma once

#include <windows.h>

#include <string>

#include "base/result.hpp"

namespace lupre::base {

// The service's settings, below HKEY_LOCAL_MACHINE: text values named as the environment
// variables (LUPRE_PASSWORD, HTTP_PORT, ...). Wine's service manager ignores a service's
// Environment value, and a key of the service's own can be kept from other local users.
inline constexpr const wchar_t* serviceParametersKey =
    L"SYSTEM\\CurrentControlSet\\Services\\lupre\\Parameters";

// Gives the key `path` below `root` the DACL of SYSTEM and the Administrators alone (the
// password is there), then puts each of its text values whose name starts with "LUPRE_" or
// "HTTP_" into the process's environment, replacing what was there. A missing key holds no
// settings and is no error; a key whose DACL cannot be set is.
Status takeSettingsFromKey(HKEY root, const std::wstring& path);

}  // namespace lupre::base
