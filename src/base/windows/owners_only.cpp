#include "base/windows/owners_only.hpp"

#include <sddl.h>

namespace lupre::base {

namespace {

// SY: LocalSystem, BA: the Administrators; FA and KA: all access to a file or a key. OI and CI
// hand the entries on to the files and folders (or subkeys) made inside.
const wchar_t* rule(OwnersOnlyKind kind) {
  switch (kind) {
    case OwnersOnlyKind::file:
      return L"D:P(A;;FA;;;SY)(A;;FA;;;BA)";
    case OwnersOnlyKind::folder:
      return L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    case OwnersOnlyKind::registryKey:
      return L"D:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)";
  }
  return L"D:P";
}

// The DACL of a descriptor made by ownersOnlyDescriptor.
PACL daclOf(const std::shared_ptr<void>& descriptor) {
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted) == 0 || !present) {
    return nullptr;
  }
  return dacl;
}

constexpr SECURITY_INFORMATION protectedDacl =
    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;

}  // namespace

std::shared_ptr<void> ownersOnlyDescriptor(OwnersOnlyKind kind) {
  PSECURITY_DESCRIPTOR made = nullptr;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorW(rule(kind), SDDL_REVISION_1, &made,
                                                           nullptr) == 0) {
    return nullptr;
  }
  return {made, [](void* descriptor) { LocalFree(descriptor); }};
}

DWORD restrictToOwners(HANDLE object, SE_OBJECT_TYPE type, OwnersOnlyKind kind) {
  const std::shared_ptr<void> descriptor = ownersOnlyDescriptor(kind);
  PACL dacl = descriptor ? daclOf(descriptor) : nullptr;
  if (dacl == nullptr) {
    return GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_INVALID_SECURITY_DESCR;
  }
  return SetSecurityInfo(object, type, protectedDacl, nullptr, nullptr, dacl, nullptr);
}

DWORD restrictPathToOwners(const std::wstring& path, OwnersOnlyKind kind) {
  const std::shared_ptr<void> descriptor = ownersOnlyDescriptor(kind);
  PACL dacl = descriptor ? daclOf(descriptor) : nullptr;
  if (dacl == nullptr) {
    return GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_INVALID_SECURITY_DESCR;
  }
  std::wstring name = path;
  return SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, protectedDacl, nullptr, nullptr, dacl,
                               nullptr);
}

}  // namespace lupre::base
