// The lock that keeps the project writes of this process from interleaving.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>

namespace vornix {

// A process-wide lock that becomes unusable when a holder ends by an exception, as the write
// it guarded may have stopped half way.
class ProjectWriteLock {
 public:
  class Guard {
   public:
    explicit Guard(ProjectWriteLock& lock);
    Guard(Guard&&) = default;
    Guard& operator=(Guard&&) = delete;
    ~Guard();

   private:
    ProjectWriteLock* lock_;
    std::unique_lock<std::mutex> held_;
    int exceptions_at_entry_;
  };

  // None when the lock is unusable.
  std::optional<Guard> acquire();

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

// The one lock held by both project writes (plain and conditional).
ProjectWriteLock& project_write_lock();

}  // namespace vornix
