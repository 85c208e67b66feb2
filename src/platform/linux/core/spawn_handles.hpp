// Owning handles for posix_spawn's file actions and attributes (Linux implementations only).
#pragma once

#include <spawn.h>

namespace vornix::platform {

// Initialized on construction, destroyed with the handle.
template <typename T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnHandle {
 public:
  SpawnHandle() { Init(&value_); }
  SpawnHandle(const SpawnHandle&) = delete;
  SpawnHandle& operator=(const SpawnHandle&) = delete;
  ~SpawnHandle() { Destroy(&value_); }
  T* get() { return &value_; }

 private:
  T value_{};
};

using SpawnFileActions =
    SpawnHandle<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnHandle<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

}  // namespace vornix::platform
