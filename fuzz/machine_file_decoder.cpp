// The machine file decoder: every name and MAC text of a table it gives is valid UTF-8, and
// where Boost.JSON also reads the bytes as one object of strings and nulls, both give the same
// table. (The decoder may still refuse such bytes: Boost.JSON keeps only the last of repeated
// names, so it never sees an earlier member that is not a string.)
#include "registry/machine_file_decoder.hpp"

#include <boost/json/parse.hpp>

#include "support/decoders.hpp"
#include "support/input.hpp"
#include "text/utf8.hpp"

using namespace lupre;

namespace {

// The table that Boost.JSON reads from the whole input, when it is one it can compare.
std::optional<registry::MachineTable> referenceTable(std::string_view bytes) {
  boost::system::error_code code;
  const boost::json::value value = boost::json::parse(bytes, code);
  if (code || !value.is_object()) {
    return std::nullopt;
  }
  registry::MachineTable table;
  for (const auto& member : value.get_object()) {
    if (member.value().is_string()) {
      table.insert_or_assign(std::string(member.key()), std::string(member.value().get_string()));
    } else if (member.value().is_null()) {
      table.insert_or_assign(std::string(member.key()), "");
    } else {
      return std::nullopt;
    }
  }
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::bytesOf(data, size);
  const auto decoded = registry::decodeMachineFile(bytes);
  const registry::MachineTable* table = decoded.ok() ? &decoded.value() : nullptr;
  if (table != nullptr) {
    for (const auto& [name, mac] : *table) {
      fuzz::require(text::isValidUtf8(name) && text::isValidUtf8(mac),
                    "decoded text not valid UTF-8");
    }
  }
  const std::optional<registry::MachineTable> reference = referenceTable(bytes);
  if (table != nullptr && reference) {
    fuzz::require(*reference == *table, "decoder and Boost.JSON disagree");
  }
  return 0;
}
