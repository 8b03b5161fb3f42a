// key_security.exe KEY: prints the access list of HKEY_LOCAL_MACHINE\KEY in SDDL ("D:P(A;...)"),
// for the installer's tests, which run it under Wine: Wine has no tool that shows a key's
// access list. Exit status 1, and the reason on standard error, when the key cannot be read.

#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::wstring widened(const char* text) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length);
  wide.resize(static_cast<std::size_t>(length) - 1);
  return wide;
}

int failed(const char* what, LONG code) {
  std::fprintf(stderr, "key_security: %s: error %ld\n", what, code);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: key_security.exe KEY (below HKEY_LOCAL_MACHINE)\n");
    return 2;
  }
  HKEY key = nullptr;
  const LONG opened =
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, widened(argv[1]).c_str(), 0, READ_CONTROL, &key);
  if (opened != ERROR_SUCCESS) {
    return failed("open", opened);
  }
  DWORD size = 0;
  RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size);
  std::vector<BYTE> descriptor(size);
  const LONG read = RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor.data(), &size);
  RegCloseKey(key);
  if (read != ERROR_SUCCESS) {
    return failed("read", read);
  }
  LPSTR text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(
          descriptor.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    return failed("convert", static_cast<LONG>(GetLastError()));
  }
  std::printf("%s\n", text);
  LocalFree(text);
  return 0;
}
