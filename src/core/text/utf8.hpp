// UTF-8 validation: the strict check that text read from outside (files) must pass.
#pragma once

#include <string_view>

namespace korvane::text {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no truncated
// sequence at the end.
bool is_valid_utf8(std::string_view text);

}  // namespace korvane::text
