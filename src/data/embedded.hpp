// Texts compiled into the module from src/data/ (one std::string_view per file).
#pragma once

#include <string_view>

namespace korvane::data {

// The default configuration text, read before any korvane.conf of the working directory.
extern const std::string_view korvane_conf;

}  // namespace korvane::data
