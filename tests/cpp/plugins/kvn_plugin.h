/* The plug-in interface as a C plug-in sees it (version 2). */
#ifndef KVN_PLUGIN_H
#define KVN_PLUGIN_H

#include <stdint.h>

typedef struct PluginValue {
  uint8_t tag; /* 0 None, 1 Number, 2 Bool, 3 Quantity, 4 String, 5 Vector */
  uint8_t padding[7];
  double number;
  const char* text;
  const struct PluginValue* items;
  uint64_t len;
} PluginValue;

typedef void (*PluginFunctionPtr)(PluginValue* result, const PluginValue* args, uint64_t count);

typedef struct PluginFunction {
  const char* name;
  PluginFunctionPtr func;
} PluginFunction;

typedef struct PluginExports {
  uint32_t abi_version;
  const PluginFunction* functions;
  uint64_t count;
} PluginExports;

#endif
