// Staging files left beside a target by writes whose process is gone (killed between staging
// and commit). They must not pile up, and none may go while it holds bytes found nowhere
// else: a leftover whose bytes are the target's own (a second name of the target included) or
// the kept copy's is removed; the first other one is kept for the member under the
// predictable name of staging_names.hpp (recovered_copy_name); any further one stays where it
// is until the member has dealt with the kept copy.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

namespace vornix {

// Sweeps the leftovers of `name` in the held folder `dir`. Answers the kept copy's name when
// this sweep created it. Never fails: a leftover that cannot be read or moved stays.
std::optional<std::string> sweep_staging_leftovers(int dir, const std::string& name);

// A conditional create cut off between its link and its unlink (as writes of earlier versions
// did it) leaves the target and a staging name as two names of one file. Removes such a
// staging name of a gone process when it shares `target`'s file; answers whether it did.
bool release_second_staging_name(int dir, const std::string& name, const struct stat& target);

}  // namespace vornix
