// InternalFault: a broken internal assumption. It sits below everything else in the
// core, so that the lowest helpers can report a fault without the error type.
#pragma once

#include <stdexcept>

namespace korvane {

// Never returned as a KorvaneError: it stops the current call and reaches Python as
// the panic exception.
class InternalFault : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

}  // namespace korvane
