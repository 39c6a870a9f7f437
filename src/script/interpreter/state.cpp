// KvnInterpreter's state: construction and the debugger checkpoint.
#include "script/interpreter/interpreter.hpp"

namespace korvane::script {

KvnInterpreter::KvnInterpreter(std::shared_ptr<const ModuleResolver> resolver)
    : resolver_(std::move(resolver)),
      plugins_(std::make_shared<Guarded<PluginState>>()),
      domain_imports_(std::make_shared<Guarded<DomainImports>>()),
      plugin_functions_(std::make_shared<Guarded<NativeTable>>()),
      call_stack_(std::make_shared<Guarded<std::vector<StackFrame>>>()),
      breakpoints_(std::make_shared<Guarded<std::shared_ptr<const std::vector<Breakpoint>>>>(
          std::make_shared<const std::vector<Breakpoint>>())),
      step_mode_(std::make_shared<Guarded<std::optional<StepMode>>>()) {}

Result<void> KvnInterpreter::debug_checkpoint(std::size_t, const Environment&) const {
  // Nothing in the system installs a hook, so the checkpoint always returns here; the
  // pause logic belongs to the debugger, which comes with the first way to set one.
  if (!debug_hook_) return {};
  throw InternalFault("a debug hook is set, but this interpreter has no debugger");
}

}  // namespace korvane::script
