#pragma once

// The machines the benchmarks load: "machine-000000", "machine-000001" and so on, each with a
// MAC text of its own.

#include <cstdio>
#include <string>

#include "registry/machine_table.hpp"

namespace bench {

inline std::string machineName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "machine-%06d", number);
  return name;
}

inline lupre::registry::MachineTable numberedMachines(int count) {
  lupre::registry::MachineTable table;
  char mac[32];
  for (int i = 0; i < count; ++i) {
    std::snprintf(mac, sizeof mac, "00:1A:2B:%02X:%02X:%02X", (i >> 16) & 0xFF, (i >> 8) & 0xFF,
                  i & 0xFF);
    table.insert_or_assign(machineName(i), mac);
  }
  return table;
}

}  // namespace bench
