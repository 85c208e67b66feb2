/*
 * Serialises project writes behind one mutex and hands out no more guards once a guarded write has
 * ended by an exception.
 */
#include "engine/write_lock.hpp"

#include <exception>

namespace vornix {

ProjectWriteLock::Guard::Guard(ProjectWriteLock& lock)
    : lock_(&lock), held_(lock.mutex_), exceptions_at_entry_(std::uncaught_exceptions()) {}

ProjectWriteLock::Guard::~Guard() {
  // A moved-from guard owns nothing and so never poisons; comparing with the count at entry
  // ignores exceptions already in flight. The flag is set before held_ unlocks.
  if (held_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) lock_->poisoned_ = true;
}

std::optional<ProjectWriteLock::Guard> ProjectWriteLock::acquire() {
  Guard guard(*this);
  // Tested after locking, so a waiting writer sees a failure of the holder before it.
  if (poisoned_) return std::nullopt;
  return std::optional<Guard>(std::move(guard));
}

ProjectWriteLock& project_write_lock() {
  static ProjectWriteLock lock;
  return lock;
}

}  // namespace vornix
