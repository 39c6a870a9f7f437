/* The test plug-in of the current interface: functions that write every tag, echo their
   arguments, count their calls, write records outside the interface, and a plain add1
   that ctypes can call too. */
#include <math.h>
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>

#include "kvn_plugin.h"

static atomic_long call_count;

static void count_call(void) { atomic_fetch_add(&call_count, 1); }

static void set_number(PluginValue* out, uint8_t tag, double number) {
  out->tag = tag;
  out->number = number;
}

/* add1(x): x + 1 for a Number or the mean of a Quantity. */
double add1(double x) { return x + 1.0; }

static void fn_add1(PluginValue* out, const PluginValue* args, uint64_t count) {
  if (count != 1) return;
  set_number(out, 1, add1(args[0].number));
}

/* calls(): how many counted functions (all but this one) ran. */
static void fn_calls(PluginValue* out, const PluginValue* args, uint64_t count) {
  (void)args;
  (void)count;
  set_number(out, 1, (double)atomic_load(&call_count));
}

/* echo(a): a itself; echo(a, b, ...): the vector of the arguments. The records point into
   the interpreter's arena, which outlives the reading of the result. */
static _Thread_local PluginValue echo_all;

static void fn_echo(PluginValue* out, const PluginValue* args, uint64_t count) {
  count_call();
  if (count == 1) {
    *out = args[0];
    return;
  }
  echo_all.tag = 5;
  echo_all.items = count > 0 ? args : 0;
  echo_all.len = count;
  *out = echo_all;
}

/* describe(a): the text "<tag>:<number>:<text>" of its first argument, as the plug-in saw it. */
static _Thread_local char describe_text[256];

static void fn_describe(PluginValue* out, const PluginValue* args, uint64_t count) {
  count_call();
  if (count < 1) return;
  snprintf(describe_text, sizeof describe_text, "%d:%g:%s", args[0].tag, args[0].number,
           args[0].text ? args[0].text : "(null)");
  out->tag = 4;
  out->text = describe_text;
}

static void fn_none_with_fields(PluginValue* out, const PluginValue* a, uint64_t c) {
  (void)a, (void)c;
  set_number(out, 0, 42.0);
  out->text = "ignored";
  out->len = 7;
}
static void fn_number(PluginValue* out, const PluginValue* a, uint64_t c) { (void)a, (void)c, set_number(out, 1, 2.5); }
static void fn_bool_half(PluginValue* out, const PluginValue* a, uint64_t c) { (void)a, (void)c, set_number(out, 2, 0.5); }
static void fn_bool_nan(PluginValue* out, const PluginValue* a, uint64_t c) { (void)a, (void)c, set_number(out, 2, NAN); }
static void fn_bool_zero(PluginValue* out, const PluginValue* a, uint64_t c) { (void)a, (void)c, set_number(out, 2, 0.0); }
static void fn_km(PluginValue* out, const PluginValue* a, uint64_t c) {
  (void)a, (void)c;
  set_number(out, 3, 2.0);
  out->text = "km";
}
static void fn_bad_unit(PluginValue* out, const PluginValue* a, uint64_t c) {
  (void)a, (void)c;
  set_number(out, 3, 2.0);
  out->text = "furlongzz";
}
static void fn_string(PluginValue* out, const PluginValue* a, uint64_t c) {
  (void)a, (void)c;
  out->tag = 4;
  out->text = "h\xC3\xA9llo \xFF!";
}

/* nested(): [1, [2, [3]], 4] */
static const PluginValue inner3[] = {{1, {0}, 3.0, 0, 0, 0}};
static const PluginValue inner2[] = {{1, {0}, 2.0, 0, 0, 0}, {5, {0}, 0.0, 0, inner3, 1}};
static const PluginValue outer[] = {{1, {0}, 1.0, 0, 0, 0}, {5, {0}, 0.0, 0, inner2, 2}, {1, {0}, 4.0, 0, 0, 0}};
static void fn_nested(PluginValue* out, const PluginValue* a, uint64_t c) {
  (void)a, (void)c;
  out->tag = 5;
  out->items = outer;
  out->len = 3;
}

/* Records outside the interface. */
static void fn_unwritten(PluginValue* out, const PluginValue* a, uint64_t c) { (void)out, (void)a, (void)c; }
static void fn_bad_tag(PluginValue* out, const PluginValue* a, uint64_t c) { (void)a, (void)c, set_number(out, 9, 1.0); }
static void fn_null_quantity_text(PluginValue* out, const PluginValue* a, uint64_t c) { (void)a, (void)c, set_number(out, 3, 1.0); }
static void fn_null_string_text(PluginValue* out, const PluginValue* a, uint64_t c) { (void)a, (void)c, set_number(out, 4, 1.0); }
static void fn_null_items(PluginValue* out, const PluginValue* a, uint64_t c) {
  (void)a, (void)c;
  out->tag = 5;
  out->len = 2;
}
static void fn_bad_element(PluginValue* out, const PluginValue* a, uint64_t c) {
  static const PluginValue items[] = {{1, {0}, 1.0, 0, 0, 0}, {7, {0}, 0.0, 0, 0, 0}};
  (void)a, (void)c;
  out->tag = 5;
  out->items = items;
  out->len = 2;
}

/* too_deep(): vectors nested 300 levels, each holding the next. */
#define DEEP 300
static PluginValue deep[DEEP];
static void fn_too_deep(PluginValue* out, const PluginValue* a, uint64_t c) {
  (void)a, (void)c;
  for (int i = 0; i < DEEP; ++i) {
    deep[i].tag = 5;
    deep[i].items = i + 1 < DEEP ? &deep[i + 1] : 0;
    deep[i].len = i + 1 < DEEP ? 1 : 0;
  }
  *out = deep[0];
}

static const PluginFunction table[] = {
    {"add1", fn_add1},
    {"calls", fn_calls},
    {"echo", fn_echo},
    {"describe", fn_describe},
    {"none_with_fields", fn_none_with_fields},
    {"number", fn_number},
    {"bool_half", fn_bool_half},
    {"bool_nan", fn_bool_nan},
    {"bool_zero", fn_bool_zero},
    {"km", fn_km},
    {"bad_unit", fn_bad_unit},
    {"text", fn_string},
    {"nested", fn_nested},
    {"unwritten", fn_unwritten},
    {"bad_tag", fn_bad_tag},
    {"null_quantity_text", fn_null_quantity_text},
    {"null_string_text", fn_null_string_text},
    {"null_items", fn_null_items},
    {"bad_element", fn_bad_element},
    {"too_deep", fn_too_deep},
};

void kvn_plugin_entry(PluginExports* exports) {
  exports->abi_version = 2;
  exports->functions = table;
  exports->count = sizeof table / sizeof table[0];
}
