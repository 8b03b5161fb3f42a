#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

namespace lupre::access {

// The valid session tokens, each with the user name that logged in with it. Sessions live
// in memory only and end by logout or with the process. The lock is held for one table
// operation and nothing else.
class SessionTable {
 public:
  void insert(std::string token, std::string userName);
  bool contains(const std::string& token) const;
  // Removing a token that is not there is no error.
  void remove(const std::string& token);

 private:
  mutable std::mutex sessionLock_;
  std::unordered_map<std::string, std::string> sessions_;
};

}  // namespace lupre::access
