#pragma once

#include <windows.h>
// After windows.h, whose types they use.
#include <aclapi.h>

#include <memory>
#include <string>

namespace lupre::base {

// What belongs to the service alone (its settings key with the password, its private key,
// its data folder) gives SYSTEM and the Administrators full access and nobody else any: a
// protected DACL, so that nothing is inherited from the parent that would let Users read.
enum class OwnersOnlyKind { file, folder, registryKey };

// The security descriptor of that rule, for an object of `kind` (a folder and a key hand it
// on to what is made inside them). Empty when the system cannot make one.
std::shared_ptr<void> ownersOnlyDescriptor(OwnersOnlyKind kind);

// Replaces the DACL of an open key or file (opened with WRITE_DAC) by the rule's; a Windows
// error number, 0 on success.
DWORD restrictToOwners(HANDLE object, SE_OBJECT_TYPE type, OwnersOnlyKind kind);

// The same for a file or folder by its path.
DWORD restrictPathToOwners(const std::wstring& path, OwnersOnlyKind kind);

}  // namespace lupre::base
