// The unit-object cache: every unit handed to Python by an operation is one shared
// RationalUnit object per distinct value.
#pragma once

#include "core/units/rational.hpp"
#include "python/binding/ref.hpp"

namespace korvane::python {

// A new reference to the one Python RationalUnit object kept for `unit`, created on
// first use; an empty Ref with the exception set when creation fails (the cache is then
// unchanged). Units differing in id, scale bits, offset bits or display name are
// different objects. Needs the interpreter lock.
Ref get_cached_unit(RationalUnit unit);

}  // namespace korvane::python
