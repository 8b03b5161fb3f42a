#pragma once

#include <string_view>

#include "base/result.hpp"
#include "registry/machine_registry.hpp"

namespace lupre::registry {

// Decodes the first JSON value in the bytes of a machine file, after any leading white space;
// whatever follows that value is not looked at. An object gives a table of exactly its
// members: a string value is the MAC text, null an empty one, and of repeated names the last
// wins. The literal null gives an empty table. Escapes are decoded, lone UTF-16 surrogates and
// each byte that is not valid UTF-8 become U+FFFD. Anything else is refused; the error
// describes the fault.
base::Result<MachineTable> decodeMachineFile(std::string_view bytes);

}  // namespace lupre::registry
