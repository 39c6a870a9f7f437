/* A plug-in of the first interface version, which the interpreter refuses. */
#include "kvn_plugin.h"

static void fn_one(PluginValue* out, const PluginValue* args, uint64_t count) {
  (void)args, (void)count;
  out->tag = 1;
  out->number = 1.0;
}

static const PluginFunction table[] = {{"one", fn_one}};

void kvn_plugin_entry(PluginExports* exports) {
  exports->abi_version = 1;
  exports->functions = table;
  exports->count = 1;
}
