# Fetches three.js release 128 from the npm registry into DIR, checks the package against
# the registry's SHA-512 integrity and unpacks the two viewer scripts and the licence. Run
# as a build step: cmake -DNPM=<npm> -DDIR=<dir> -P fetch_three.cmake
#
# `npm pack` comes first, so that a registry, mirror or proxy set in npm's configuration
# is used; it runs with a cache of its own inside DIR, so an unwritable or missing home
# folder does not matter. Should npm itself fail (a half-upgraded npm, a registry hiccup),
# the tarball is downloaded straight from the registry's package address instead. Either
# way the bytes must match the pinned SHA-512.
set(package "three@0.128.0")
set(tarball "${DIR}/three-0.128.0.tgz")
set(expected_sha512
    "8b46a9fc4f8e6927f3c3b6c3d53b589cfa37544a65925ef4597e5f66a6677d9b04de4dda485b9daabac2f6574565f605927d73c0398171d19f8889bf8676f264")
set(wanted package/build/three.min.js package/examples/js/controls/OrbitControls.js package/LICENSE)

function(tarball_is_good result)
  set(${result} FALSE PARENT_SCOPE)
  if(EXISTS "${tarball}")
    file(SHA512 "${tarball}" actual)
    if(actual STREQUAL expected_sha512)
      set(${result} TRUE PARENT_SCOPE)
    else()
      file(REMOVE "${tarball}")
    endif()
  endif()
endfunction()

function(npm_pack attempt)
  execute_process(COMMAND "${NPM}" pack ${package} --cache "${DIR}/npm-cache"
                          --no-audit --no-fund --no-update-notifier --loglevel=error
                  WORKING_DIRECTORY "${DIR}" RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err TIMEOUT 300)
  if(NOT status EQUAL 0)
    message(WARNING "`npm pack ${package}` (attempt ${attempt}) failed (status ${status}):\n${out}${err}")
  endif()
endfunction()

file(MAKE_DIRECTORY "${DIR}")
tarball_is_good(good)
foreach(attempt 1 2)
  if(good OR NOT NPM)
    break()
  endif()
  npm_pack(${attempt})
  tarball_is_good(good)
endforeach()

if(NOT good)
  # npm's configured registry first, then the public one.
  set(registries "https://registry.npmjs.org")
  if(NPM)
    execute_process(COMMAND "${NPM}" config get registry RESULT_VARIABLE status
                    OUTPUT_VARIABLE configured OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET TIMEOUT 60)
    string(REGEX REPLACE "/+$" "" configured "${configured}")
    if(status EQUAL 0 AND configured MATCHES "^https?://")
      list(PREPEND registries "${configured}")
      list(REMOVE_DUPLICATES registries)
    endif()
  endif()
  foreach(registry IN LISTS registries)
    set(url "${registry}/three/-/three-0.128.0.tgz")
    foreach(attempt 1 2)
      file(DOWNLOAD "${url}" "${tarball}" STATUS status TIMEOUT 300 INACTIVITY_TIMEOUT 60)
      tarball_is_good(good)
      if(good)
        break()
      endif()
      message(WARNING "Downloading ${url} (attempt ${attempt}) failed: ${status}")
      execute_process(COMMAND "${CMAKE_COMMAND}" -E sleep 5)
    endforeach()
    if(good)
      break()
    endif()
  endforeach()
endif()

if(NOT good)
  message(FATAL_ERROR "Could not fetch ${package} with npm nor from the registry with the pinned "
                      "SHA-512 ${expected_sha512}; the mesh viewer page needs it.")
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
