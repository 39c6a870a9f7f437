// Texts compiled into the module from src/data/ (one std::string_view per file), and the
// viewer scripts of three.js fetched at build time.
#pragma once

#include <string_view>

namespace korvane::data {

// The default configuration text, read before any korvane.conf of the working directory.
extern const std::string_view korvane_conf;

// The mesh viewer page with its {{NAME}} placeholders.
extern const std::string_view viewer_page_html;

// three.js release 128: the minified single-file build (with its licence header), which
// defines THREE, and the classic orbit-controls script, which adds THREE.OrbitControls.
// Neither holds "</script" or "<!--", so both go into script elements as they are.
extern const std::string_view THREE_JS;
extern const std::string_view ORBIT_CONTROLS_JS;

}  // namespace korvane::data
