# V8 as scripts/setup.sh found it: an imported target V8::V8 with the headers of the library's
# own version and an rpath to wherever the library lives.
set(_es_v8_file "${ES_DEPS_DIR}/v8.cmake")
if(NOT EXISTS "${_es_v8_file}")
  message(FATAL_ERROR "V8 not set up: run scripts/setup.sh first (expected ${_es_v8_file})")
endif()
include("${_es_v8_file}")
add_library(V8::V8 SHARED IMPORTED GLOBAL)
set_target_properties(V8::V8 PROPERTIES
  IMPORTED_LOCATION "${ES_V8_LIBRARY}"
  IMPORTED_NO_SONAME OFF
  INTERFACE_INCLUDE_DIRECTORIES "${ES_V8_INCLUDE_DIR};${ES_V8_INSPECTOR_INCLUDE_DIR}")
set(CMAKE_BUILD_RPATH "${ES_V8_LIBRARY_DIR}")
# Installed binaries look beside themselves only: the package carries a privately unpacked V8,
# and Debian's own is on the loader's default path.
list(APPEND CMAKE_INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
message(STATUS "V8 ${ES_V8_VERSION}: ${ES_V8_LIBRARY}")
