# Writes OUTPUT, a C++ file that defines korvane::data::SYMBOL as the text of INPUT.
file(READ "${INPUT}" content)
set(delimiter "korvane_text")
string(FIND "${content}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw-string delimiter ${delimiter}")
endif()
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}; do not edit.\n#include <string_view>\nnamespace korvane::data {\nextern const std::string_view ${SYMBOL};\nconst std::string_view ${SYMBOL} = R\"${delimiter}(${content})${delimiter}\";\n}  // namespace korvane::data\n")
