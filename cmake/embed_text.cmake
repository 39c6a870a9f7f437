# Compiles text files into the binary. Every file src/data/NAME.EXT becomes
# `extern const std::string_view korvane::data::NAME_EXT` (dots and dashes turned
# into underscores); further files are given with their symbol names (EXTRA file symbol
# ...). src/data/embedded.hpp declares the ones the code uses.

set(KORVANE_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed_text_file.cmake")

function(korvane_embed_texts target data_dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "EXTRA")
  file(GLOB texts CONFIGURE_DEPENDS "${data_dir}/*.conf" "${data_dir}/*.js" "${data_dir}/*.txt"
       "${data_dir}/*.html")
  set(inputs)
  foreach(text IN LISTS texts)
    get_filename_component(file_name "${text}" NAME)
    string(REGEX REPLACE "[^A-Za-z0-9_]" "_" symbol "${file_name}")
    list(APPEND inputs "${text}" "${symbol}")
  endforeach()
  list(APPEND inputs ${arg_EXTRA})
  set(generated)
  while(inputs)
    list(POP_FRONT inputs text symbol)
    get_filename_component(file_name "${text}" NAME)
    set(out "${CMAKE_BINARY_DIR}/generated/data/${symbol}.cpp")
    add_custom_command(
      OUTPUT "${out}"
      COMMAND "${CMAKE_COMMAND}" -DINPUT=${text} -DOUTPUT=${out} -DSYMBOL=${symbol}
              -P "${KORVANE_EMBED_SCRIPT}"
      DEPENDS "${text}" "${KORVANE_EMBED_SCRIPT}"
      COMMENT "Embedding ${file_name}"
      VERBATIM)
    list(APPEND generated "${out}")
  endwhile()
  if(generated)
    add_library(${target} STATIC ${generated})
    target_compile_features(${target} PRIVATE cxx_std_23)
  else()
    add_library(${target} INTERFACE)
  endif()
endfunction()
