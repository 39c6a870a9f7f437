# korvane_layer_includes(target folder...): the include root of one layer. Instead of
# src/ itself, the target (and whoever links it) gets a directory in the build tree
# holding links to just the named folders of src/, so "#include \"script/...\"" from a
# core file finds nothing.
function(korvane_layer_includes target)
  set(root "${CMAKE_BINARY_DIR}/layers/${target}")
  file(MAKE_DIRECTORY "${root}")
  foreach(folder IN LISTS ARGN)
    if(NOT EXISTS "${root}/${folder}")
      file(CREATE_LINK "${PROJECT_SOURCE_DIR}/src/${folder}" "${root}/${folder}" SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC "${root}")
endfunction()
