// PluginState: the native plug-in libraries that `use` has loaded, by library path,
// shared by an interpreter and its copies behind one mutex.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace korvane::script {

struct LoadedPlugin;  // an open library and its functions (the plug-in loader's)

struct PluginState {
  std::map<std::string, std::shared_ptr<LoadedPlugin>> libraries;
};

}  // namespace korvane::script
