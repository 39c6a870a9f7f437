// Releasing a large graph of Python objects off the caller's path: a Python thread of
// the module's own takes it apart a piece at a time, and the interpreter lock changes
// hands between pieces, so that a call which fails after making millions of objects
// ends at once instead of after freeing them.
#pragma once

#include "python/binding/ref.hpp"

namespace korvane::python {

struct LateReleases;  // binding/late_release.cpp

// Hands `object` over to the releasing thread (started when none is running). Lists
// owned by nobody else are taken apart item by item; every other object is released
// whole. With `enable_collector_after`, the caller's pause of the cycle collector is
// handed over too: the collector is enabled again once everything handed over is
// released (a collection before then would walk all of it, on whichever thread set it
// off). The pending exception, if any, stays pending. The hand-over runs Python code,
// where a signal handler may raise: such an exception (any the hand-over raises) is
// never dropped; what waits is then released here and now, and the exception is left
// pending, with the one pending before as its context. With the lock held. What still
// waits when the interpreter exits is left to the process's end, unvisited by the
// collector's last runs.
void release_later(Ref object, bool enable_collector_after);

// Runs a collection of the generations up to `generation` on the releasing thread while
// the caller waits without the lock (at most a second). Its `gc.callbacks` hooks are
// called there, where no signal handler runs: on the main thread a hook would take a
// pending Ctrl-C's KeyboardInterrupt, which Python reports as ignored. With
// `enable_collector`, the collector that the caller paused is enabled first, and is
// enabled on return in any case. False, with the exception set, when the hand-over or
// the wait raised (a signal handler among others): nothing is collected then, unless
// the thread took the collection already. With the lock held.
bool collect_elsewhere(int generation, bool enable_collector);

// Whether the collector owes a young collection: its count of objects made since the
// last one (`made`, gc.get_count()[0]) passed its threshold. Runs no Python code. False
// with the exception set when they cannot be read. With the lock held.
bool young_collection_owed(bool& owed, Py_ssize_t& made);

// Runs a collection of the generations up to `generation` on this thread (gc.collect);
// false with the exception set when it raised. With the lock held.
bool collect_here(int generation);

}  // namespace korvane::python
