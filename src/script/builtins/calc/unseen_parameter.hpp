// A name that a calc text reads but cannot see: a parameter of the script function whose
// body holds the text (f(p) = integral("t*p", "t", 0, 1)). The text is read over the
// globals, not over the call, so the name is left to be read as a unit, and fails as one.
#pragma once

#include <optional>
#include <string_view>

#include "core/error.hpp"

namespace korvane::script {

class Environment;

// The error that says so where `error` is the unknown unit `p` of `text` and `p` is a
// parameter of a function of `globals` whose body holds a string that gives `text` (the
// same text, or one whose placeholders filled in give it; the first such function by
// name): Generic "The text \"{string}\" names '{p}', a parameter of '{f}' that the text
// cannot see; \"{{p}}\" passes its value to the text, unit and uncertainty kept", with
// the string as written in the function. Nothing otherwise.
std::optional<KorvaneError> unseen_parameter(const KorvaneError& error, std::string_view text,
                                             const Environment& globals);

// Whether `error` is one that unseen_parameter made. It holds for the text wherever it
// is evaluated, so a construct that samples a text around the call (an outer integral)
// passes it on as it is rather than as a failure at one point.
bool is_unseen_parameter(const KorvaneError& error);

}  // namespace korvane::script
