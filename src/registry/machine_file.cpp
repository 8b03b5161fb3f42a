#include "registry/machine_file.hpp"

#include "text/json.hpp"

void appendMachineFileJson(std::string& out, const MachineTable& table) {
  text::JsonWriter writer(out);
  writer.beginObject();
  for (const auto& [name, macText] : table) {
    writer.key(name);
    writer.string(macText);
  }
  writer.endObject();
  writer.finish();
}
