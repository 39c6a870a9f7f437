# Fetches three.js release 128 with `npm pack` into DIR, checks the package against the
# registry's SHA-512 integrity and unpacks the two viewer scripts and the licence. Run
# as a build step: cmake -DNPM=<npm> -DDIR=<dir> -P fetch_three.cmake
set(package "three@0.128.0")
set(tarball "${DIR}/three-0.128.0.tgz")
set(expected_sha512
    "8b46a9fc4f8e6927f3c3b6c3d53b589cfa37544a65925ef4597e5f66a6677d9b04de4dda485b9daabac2f6574565f605927d73c0398171d19f8889bf8676f264")
set(wanted package/build/three.min.js package/examples/js/controls/OrbitControls.js package/LICENSE)

file(MAKE_DIRECTORY "${DIR}")
if(EXISTS "${tarball}")
  file(SHA512 "${tarball}" actual)
  if(NOT actual STREQUAL expected_sha512)
    file(REMOVE "${tarball}")
  endif()
endif()
if(NOT EXISTS "${tarball}")
  execute_process(COMMAND "${NPM}" pack ${package} --silent
                  WORKING_DIRECTORY "${DIR}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT EXISTS "${tarball}")
    message(FATAL_ERROR "`npm pack ${package}` failed (status ${status}); the mesh viewer page needs it.\n${err}")
  endif()
endif()

file(SHA512 "${tarball}" actual)
if(NOT actual STREQUAL expected_sha512)
  file(REMOVE "${tarball}")
  message(FATAL_ERROR "${package}: SHA-512 of the downloaded package is ${actual}, expected ${expected_sha512}")
endif()

file(ARCHIVE_EXTRACT INPUT "${tarball}" DESTINATION "${DIR}" PATTERNS ${wanted})
foreach(script package/build/three.min.js package/examples/js/controls/OrbitControls.js)
  file(READ "${DIR}/${script}" content)
  foreach(breaker "</script" "</SCRIPT" "<!--")
    string(FIND "${content}" "${breaker}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${script} holds \"${breaker}\" and cannot be inlined into a script element")
    endif()
  endforeach()
endforeach()
