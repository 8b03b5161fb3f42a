/*
 * One mutex guards the map, and every method takes it itself, so callers on any thread need no
 * lock.
 */
#include "access/session_table.hpp"

namespace lupre::access {

void SessionTable::insert(std::string token, std::string userName) {
  const std::lock_guard lock(sessionLock_);
  // A token already present gets the new user name.
  sessions_.insert_or_assign(std::move(token), std::move(userName));
}

bool SessionTable::contains(const std::string& token) const {
  const std::lock_guard lock(sessionLock_);
  return sessions_.contains(token);
}

void SessionTable::remove(const std::string& token) {
  const std::lock_guard lock(sessionLock_);
  sessions_.erase(token);
}

}  // namespace lupre::access
