// The configuration reader: korvane.conf text (the compiled-in default first, then the
// file of the working directory) into a unit registry, constant texts and the
// process-wide settings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.hpp"
#include "core/units/registry.hpp"

namespace korvane {

// Constant name -> the first text of its configuration line.
using ConstantMap = TextMap<std::string>;

struct RegistryFromConf {
  UnitRegistry registry;
  // Shared between builds and never changed once made.
  std::shared_ptr<const ConstantMap> constants;
};

// A new registry from the compiled-in text, then from ./korvane.conf when that is a
// readable regular file of valid UTF-8 (anything else is ignored without a message).
// Like every reading of configuration it writes its warnings to standard error and
// publishes the settings it read, all of them at once. Never fails.
//
// The compiled-in text is parsed once per process, and the file again only when its
// bytes differ from the last call's; an unchanged file has its warnings and settings
// replayed, so every call behaves as a fresh reading. The file is not even opened while
// the kernel's change notification reports no change to it and the working folder
// stays the same; where that notification is unavailable it is read at every call.
RegistryFromConf build_registry_from_conf();

// The registry that `build_registry_from_conf` would copy out, shared instead: the same
// object for as long as ./korvane.conf keeps its bytes, so callers may key caches on it.
// Writes the warnings and publishes the settings like every reading. With `generation`,
// also says under which generation (see conf_generation) this reading may be reused
// without a reading of its own; 0 when it may not.
std::shared_ptr<const UnitRegistry> read_conf_registry(std::uint64_t* generation = nullptr);

// While a ConfigurationRun is in progress and this returns the non-zero generation that
// read_conf_registry gave with a reading, that reading is still the configuration: a
// watcher thread withdraws it within milliseconds of a change to ./korvane.conf or of
// the working folder, made by any process or thread. 0 (no run in progress, no
// notification, a child made by fork before its first reading) means "read again".
std::uint64_t conf_generation();

// A top-level evaluation in progress: the configuration is read at its start (its
// warnings written, its settings published), and for as long as it lasts, readings may
// be reused under conf_generation.
class ConfigurationRun {
 public:
  ConfigurationRun();
  ~ConfigurationRun();
  ConfigurationRun(const ConfigurationRun&) = delete;
  ConfigurationRun& operator=(const ConfigurationRun&) = delete;
};

// For tests: how many times ./korvane.conf has been looked up by its name in this
// process (opened, its status read, or a watch put on it).
std::uint64_t conf_file_lookups();

// For tests: how many readings of configuration this process has made (each checks
// whether ./korvane.conf changed, writes its warnings and publishes its settings).
std::uint64_t conf_reading_count();

// For tests: with false, every reading opens ./korvane.conf again, as where change
// notification is unavailable; true (the start) brings the notification back.
void set_conf_change_notification(bool enabled);

// Applies one configuration text to `registry` and `constants`, writes its warnings to
// standard error and publishes its settings.
void parse_korvane_conf(std::string_view text, UnitRegistry& registry, ConstantMap& constants);

// What reading a text does besides filling the tables: the settings it chose and the
// warning lines (each ending in a line feed) it owes standard error.
struct ConfEffects {
  settings::SettingsUpdate settings;
  std::vector<std::string> warnings;

  // Writes the warnings to standard error in order, then publishes the settings.
  void apply() const;
};

// `parse_korvane_conf` with its effects returned instead of applied.
ConfEffects read_korvane_conf_returning_effects(std::string_view text, UnitRegistry& registry,
                                               ConstantMap& constants);

}  // namespace korvane
