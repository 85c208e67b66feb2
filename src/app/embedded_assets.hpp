// Generated at build time from the interface build output (see vornix-embed-assets).
#pragma once

#include <span>
#include <string_view>

#include "core/assets.hpp"

namespace vornix::embedded {

std::span<const EmbeddedAsset> assets();
std::string_view window_icon_png();

}  // namespace vornix::embedded
