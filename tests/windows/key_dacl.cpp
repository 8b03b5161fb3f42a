// key_dacl KEY: prints the DACL of HKEY_LOCAL_MACHINE\KEY in the security descriptor language,
// for the service tests, which check from outside that only SYSTEM and the Administrators may
// read the service's settings. Exit status 1 when the key cannot be opened or read.

#include <windows.h>
// After windows.h, whose types they use.
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cwchar>

int wmain(int count, wchar_t** arguments) {
  if (count != 2) {
    std::fputs("usage: key_dacl KEY\n", stderr);
    return 2;
  }
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, arguments[1], 0, READ_CONTROL, &key) != ERROR_SUCCESS) {
    std::fputs("cannot open the key\n", stderr);
    return 1;
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD read = GetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                                     nullptr, nullptr, nullptr, &descriptor);
  RegCloseKey(key);
  wchar_t* text = nullptr;
  if (read != ERROR_SUCCESS ||
      ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr) == 0) {
    std::fputs("cannot read the key's DACL\n", stderr);
    return 1;
  }
  std::fputws(text, stdout);
  std::fputws(L"\n", stdout);
  LocalFree(text);
  LocalFree(descriptor);
  return 0;
}
