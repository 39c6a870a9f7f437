// NativeFn: a function implemented outside the script (registered from Python, or from
// a native plug-in): a thread-safe callable from the evaluated positional arguments to a
// value or an error, shared by reference count.
#pragma once

#include <memory>
#include <span>
#include <utility>

#include "core/error.hpp"
#include "script/interpreter/value.hpp"

namespace korvane::script {

class NativeCallable {
 public:
  virtual ~NativeCallable() = default;
  // May run on several threads at once.
  virtual Result<KvnValue> call(std::span<const KvnValue> args) const = 0;
};

using NativeFn = std::shared_ptr<const NativeCallable>;

// A NativeFn over `function`, callable as Result<KvnValue>(std::span<const KvnValue>).
template <class F>
NativeFn make_native(F function) {
  struct Wrapped final : NativeCallable {
    explicit Wrapped(F function) : f(std::move(function)) {}
    Result<KvnValue> call(std::span<const KvnValue> args) const override { return f(args); }
    F f;
  };
  return std::make_shared<const Wrapped>(std::move(function));
}

}  // namespace korvane::script
