#include "base/windows/service_setup.hpp"

#include <windows.h>
// After windows.h, whose types they use.
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/environment.hpp"
#include "base/log.hpp"
#include "base/os_error.hpp"
#include "base/self_signed_certificate.hpp"
#include "base/windows/owners_only.hpp"
#include "base/windows/service_parameters.hpp"
#include "base/windows/service_status.hpp"
#include "base/windows/utf16.hpp"

namespace lupre::base {

namespace {

[[noreturn]] void refuseStart(std::string_view reason) {
  if (!reason.empty()) {
    logLine(reason);
  }
  reportServiceStopped(EndReason::setUp);
  std::_Exit(1);
}

std::string windowsError(DWORD code) {
  return describeSystemError(std::error_code(static_cast<int>(code), std::system_category()));
}

// The machine-wide application data folder (C:\ProgramData), wherever this system keeps it.
std::optional<std::wstring> commonAppData() {
  PWSTR path = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &path))) {
    CoTaskMemFree(path);
    return std::nullopt;
  }
  std::wstring folder(path);
  CoTaskMemFree(path);
  return folder;
}

// C:\ProgramData\lupre, made when missing and given to SYSTEM and the Administrators alone.
// Nothing can be logged yet: the log file lives there.
std::wstring dataFolder() {
  const std::optional<std::wstring> common = commonAppData();
  if (!common) {
    refuseStart({});
  }
  const std::wstring folder = *common + L"\\lupre";
  if (CreateDirectoryW(folder.c_str(), nullptr) == 0 && GetLastError() != ERROR_ALREADY_EXISTS) {
    refuseStart({});
  }
  if (SetCurrentDirectoryW(folder.c_str()) == 0) {
    refuseStart({});
  }
  return folder;
}

bool isUnset(const char* name) {
  const std::optional<std::string> value = environmentValue(name);
  return !value || value->empty();
}

bool exists(const std::string& path) {
  return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The machine's name as DNS knows it: the certificate's common name.
std::string hostName() {
  wchar_t name[256] = {};
  DWORD size = 256;
  if (GetComputerNameExW(ComputerNameDnsHostname, name, &size) == 0 || size == 0) {
    return "localhost";
  }
  return narrow(std::wstring_view(name, size));
}

// A certificate of the service's own, as the Debian package makes one, when HTTPS is on, no
// files are configured, and neither default file is in the data folder. One file without the
// other is left as it is: the start then fails on it, and says so.
void makeCertificateWhenMissing(const std::string& folder) {
  if (!Enabled("HTTP_TLS", true) || !isUnset("HTTP_TLS_CERTIFICATE") ||
      !isUnset("HTTP_TLS_PRIVATEKEY")) {
    return;
  }
  const std::string certificate = folder + "\\server-cert.pem";
  const std::string key = folder + "\\server-key.pem";
  if (exists(certificate) || exists(key)) {
    return;
  }
  const std::string host = hostName();
  const CertificateNames names{host, {host + ".local", "localhost"}, {"127.0.0.1", "::1"}};
  if (const Status made = makeSelfSignedCertificate(names, certificate, key); !made.ok()) {
    refuseStart(made.error().text());
  }
  logLine("made a self-signed certificate for " + host + " in " + certificate);
}

}  // namespace

void prepareServiceMode() {
  const std::wstring folder = dataFolder();
  const std::string folderText = narrow(folder);
  if (!logToFile(folderText + "\\lupre.log").ok()) {
    refuseStart({});
  }
  // The log, the machine list and the key are the service's; Users have no business there.
  if (const DWORD restricted = restrictPathToOwners(folder, OwnersOnlyKind::folder);
      restricted != ERROR_SUCCESS) {
    logLine("restrict access to " + folderText + ": " + windowsError(restricted));
  }
  if (const Status taken = takeSettingsFromKey(HKEY_LOCAL_MACHINE, serviceParametersKey);
      !taken.ok()) {
    refuseStart(taken.error().text());
  }
  // Read in productive mode only, where the default /data/machines.json means nothing here.
  if (isUnset("LUPRE_DB")) {
    setEnvironmentValue("LUPRE_DB", folderText + "\\machines.json");
  }
  makeCertificateWhenMissing(folderText);
}

std::string programStaticFolder() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t separator = path.find_last_of(L"\\/");
  const std::wstring folder = separator == std::wstring::npos ? L"." : path.substr(0, separator);
  return narrow(folder + L"\\static");
}

}  // namespace lupre::base
