// UTF-8 validation: the strict check that text read from outside (files) must pass.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace korvane::text {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no truncated
// sequence at the end.
bool is_valid_utf8(std::string_view text);

// The offset (from 0) of the first byte where `text` stops being strict UTF-8: the lead
// byte of the first invalid or truncated sequence. Nothing when all of it is valid.
std::optional<std::size_t> first_invalid_utf8(std::string_view text);

}  // namespace korvane::text
