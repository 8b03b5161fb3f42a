#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace testing_support {

// Under Wine the sockets of a Windows program are made by the wineserver of its Wine prefix,
// not by the program: a program started in this test's network namespace would get sockets
// in whatever namespace that server runs in. Each test program that starts the service under
// Wine therefore has a prefix of its own, copied from a template, and starts its wineserver
// itself, in its own namespace, and checks that before the service starts.
class WineServer {
 public:
  // Copies `templatePrefix` and starts the copy's wineserver; throws when it does not come up
  // in this program's network namespace.
  explicit WineServer(const std::filesystem::path& templatePrefix);
  // Ends the wineserver (and with it every Wine process of the prefix) and removes the copy.
  ~WineServer();
  WineServer(const WineServer&) = delete;
  WineServer& operator=(const WineServer&) = delete;

  // Throws unless the wineserver still runs, in this program's network namespace.
  void checkSameNetwork();

  // The prefix's folder: drive_c and the registry files are below it.
  const std::filesystem::path& prefix() const { return prefix_; }

  // The variables that make a Wine program use this prefix and its server.
  std::map<std::string, std::string> environment() const;

 private:
  TempDir directory_;
  std::filesystem::path prefix_;
  std::unique_ptr<Process> server_;
};

// The wineserver of this test program, started on the first call, when LUPRE_WINE_TEMPLATE
// names a template prefix (the service then runs under Wine); nullptr otherwise.
WineServer* wineServerOfThisProgram();

}  // namespace testing_support
