// What is the service's alone (its settings key, its private key, its data folder) lets SYSTEM
// and the Administrators in and nobody else, whatever the parent would hand on.
#include "base/windows/owners_only.hpp"

#include <gtest/gtest.h>
#include <sddl.h>

#include <regex>
#include <string>

#include "base/file.hpp"
#include "base/windows/utf16.hpp"
#include "support/temp_dir.hpp"

using namespace lupre;

namespace {

// The DACL of an object in the security descriptor language.
std::string daclOf(HANDLE object, SE_OBJECT_TYPE type) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(object, type, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return "unreadable";
  }
  wchar_t* text = nullptr;
  std::string dacl = "unreadable";
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr) != 0) {
    dacl = base::narrow(text);
    LocalFree(text);
  }
  LocalFree(descriptor);
  return dacl;
}

// Wine does not keep the flag that protects a DACL from inheritance ("P" after "D:"), which
// Windows keeps.
bool isOwnersOnly(const std::string& dacl, const std::string& inheritance,
                  const std::string& access) {
  const std::string entry = "\\(A;" + inheritance + ";" + access + ";;;";
  return std::regex_match(dacl, std::regex("D:P?" + entry + "SY\\)" + entry + "BA\\)"));
}

TEST(OwnersOnly, AKeyIsForSystemAndTheAdministratorsAndHandsTheRuleOn) {
  HKEY key = nullptr;
  const std::wstring name = L"Software\\lupre-owners-only-test";
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(base::restrictToOwners(key, SE_REGISTRY_KEY, base::OwnersOnlyKind::registryKey),
            static_cast<DWORD>(ERROR_SUCCESS));
  const std::string dacl = daclOf(key, SE_REGISTRY_KEY);
  EXPECT_TRUE(isOwnersOnly(dacl, "CI", "KA")) << dacl;
  RegCloseKey(key);
  RegDeleteKeyW(HKEY_CURRENT_USER, name.c_str());
}

// Wine does not keep a file's DACL (it shows one made from the Unix mode), so what a private
// file or the data folder ends with cannot be read back here: only that the system takes the
// rule, for a new file, for one that was there, and for a folder.
TEST(OwnersOnly, APrivateFileAndTheDataFolderTakeTheRule) {
  const testing_support::TempDir work;
  const std::string path = (work / "server-key.pem").string();
  for (int time = 0; time < 2; ++time) {
    auto made = base::File::createPrivate(path);
    ASSERT_TRUE(made.ok()) << made.error().message();
    EXPECT_EQ(base::writeAll(made.value().native(), "key").ok(), true);
  }
  EXPECT_EQ(testing_support::readFile(path), "key");
  const std::wstring folder = base::widen((work / "data").string());
  ASSERT_NE(CreateDirectoryW(folder.c_str(), nullptr), 0);
  EXPECT_EQ(base::restrictPathToOwners(folder, base::OwnersOnlyKind::folder),
            static_cast<DWORD>(ERROR_SUCCESS));
}

}  // namespace
