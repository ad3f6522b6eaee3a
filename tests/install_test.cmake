# Installs the build folder BUILD_DIR into a fresh temporary prefix, checks
# that the prefix holds the adapter and the sample oem.xml and nothing else,
# and runs the installed adapter's version form.
# Usage: cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<checkout> -P install_test.cmake
if(DEFINED ENV{TMPDIR} AND NOT "$ENV{TMPDIR}" STREQUAL "")
  set(tmp "$ENV{TMPDIR}")
else()
  set(tmp "/tmp")
endif()
string(RANDOM LENGTH 12 suffix)
set(prefix "${tmp}/veksra-install-${suffix}")
if(EXISTS "${prefix}")
  message(FATAL_ERROR "install test: ${prefix} exists already")
endif()

function(fail text)
  file(REMOVE_RECURSE "${prefix}")
  message(FATAL_ERROR "install test: ${text}")
endfunction()

execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  fail("cmake --install failed (${rc}):\n${out}")
endif()

file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${prefix}" "${prefix}/*")
list(SORT installed)
set(expected "bin/Veksra;share/veksra/oem.xml")
if(NOT installed STREQUAL expected)
  fail("the prefix holds \"${installed}\", not \"${expected}\"")
endif()

file(READ "${prefix}/share/veksra/oem.xml" installedConfig)
file(READ "${SOURCE_DIR}/config/oem.xml" sampleConfig)
if(NOT installedConfig STREQUAL sampleConfig)
  fail("share/veksra/oem.xml differs from config/oem.xml")
endif()

execute_process(COMMAND "${prefix}/bin/Veksra" -ver
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^Veksra   Version [0-9]+\\.[0-9]+\\.[0-9]+$" OR NOT err STREQUAL "")
  fail("the installed adapter answered -ver with ${rc}, \"${out}\" and \"${err}\"")
endif()
file(REMOVE_RECURSE "${prefix}")
