// The one instance of the process-wide Python objects.
#include "python/binding/process_objects.hpp"

namespace korvane::python {

ProcessObjects& process_objects() {
  // Never destroyed, like everything it holds.
  static auto* const objects = new ProcessObjects();
  return *objects;
}

}  // namespace korvane::python
