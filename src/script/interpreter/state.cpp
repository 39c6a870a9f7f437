// KvnInterpreter's state: construction.
#include "script/interpreter/interpreter.hpp"

namespace korvane::script {

// Each table sits behind its own Guarded, held by shared_ptr so that copies of the interpreter
// share it. Breakpoints start as a shared empty list rather than null.
KvnInterpreter::KvnInterpreter(std::shared_ptr<const ModuleResolver> resolver)
    : resolver_(std::move(resolver)),
      plugins_(std::make_shared<Guarded<PluginState>>()),
      domain_imports_(std::make_shared<Guarded<DomainImports>>()),
      plugin_functions_(std::make_shared<Guarded<NativeTable>>()),
      call_stack_(std::make_shared<Guarded<std::vector<StackFrame>>>()),
      breakpoints_(std::make_shared<Guarded<std::shared_ptr<const std::vector<Breakpoint>>>>(
          std::make_shared<const std::vector<Breakpoint>>())),
      step_mode_(std::make_shared<Guarded<std::optional<StepMode>>>()) {}

KvnInterpreter KvnInterpreter::make_default() {
  // "." is resolved against the process's working folder each time a module is read.
  return KvnInterpreter(std::make_shared<const FsModuleResolver>(std::filesystem::path(".")));
}

}  // namespace korvane::script
