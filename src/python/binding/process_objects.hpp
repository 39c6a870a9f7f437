// Every Python object korvane._core keeps for the life of the process, listed in one
// place. Each is made on first use under the interpreter lock and never released: they
// outlive the interpreter's own teardown, so nothing is freed at exit.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "python/binding/python.hpp"

namespace korvane::python {

struct UnitObjectCache;   // python/unit_cache.cpp
struct UnitProductCache;  // python/unit_cache.cpp
struct UnitTextCache;     // python/unit_cache.cpp
struct LateReleases;      // binding/late_release.cpp

struct ProcessObjects {
  // korvane._core.PanicException, the exception of internal faults (binding/errors.cpp).
  PyObject* panic_type = nullptr;
  // The module the first import built (module.cpp), and the interpreter that imported it
  // (-1 until one does).
  PyObject* module = nullptr;
  std::atomic<std::int64_t> module_interpreter{-1};
  // The type object of every class, in creation order (binding/class_def.cpp); each
  // class's ClassDef also points at its own.
  std::vector<PyTypeObject*> class_types;
  // The unit-object cache: one RationalUnit object per distinct unit.
  UnitObjectCache* unit_cache = nullptr;
  // Recent products and quotients of two units, as their cached objects.
  UnitProductCache* unit_products = nullptr;
  // Recent texts given to parse_unit_expression, as the cached objects they gave.
  UnitTextCache* unit_texts = nullptr;
  // The objects waiting for the releasing thread, and that thread (release_later).
  LateReleases* late_releases = nullptr;
  // A Python function that does nothing, called to pass the lock (pass_lock_if_asked).
  PyObject* lock_passing = nullptr;
};

ProcessObjects& process_objects();

}  // namespace korvane::python
