# cmake --install: headers, libES, the platform libraries, ESH, the default installation folder
# (share/ES/code/JS/define.js) and a CMake package: find_package(ES) gives ES::ES.
include(CMakePackageConfigHelpers)

set(ES_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/ES)

install(DIRECTORY include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY code DESTINATION ${CMAKE_INSTALL_DATADIR}/ES)

set(_es_targets ES)
foreach(_platform qnKernel MOXHost HalvexKernel)
  if(TARGET ${_platform})
    list(APPEND _es_targets ${_platform})
  endif()
endforeach()
install(TARGETS ${_es_targets} EXPORT ESTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET ESH)
  install(TARGETS ESH RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# A V8 that the set-up unpacked into the build's own folder is installed with the package, so
# the installation does not depend on the build tree.
string(FIND "${ES_V8_LIBRARY}" "${ES_DEPS_DIR}" _es_v8_private)
if(_es_v8_private EQUAL 0)
  install(FILES "${ES_V8_LIBRARY}" DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(DIRECTORY "${ES_V8_INCLUDE_DIR}/" DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ES/v8
    FILES_MATCHING PATTERN "v8*.h" PATTERN "libplatform/*.h" PATTERN "cppgc/*.h")
  install(FILES "${ES_V8_INSPECTOR_INCLUDE_DIR}/v8-inspector.h" "${ES_V8_INSPECTOR_INCLUDE_DIR}/v8-inspector-protocol.h"
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ES/v8)
  get_filename_component(_es_v8_name "${ES_V8_LIBRARY}" NAME)
  set(ES_PACKAGE_V8_LIBRARY "\${PACKAGE_PREFIX_DIR}/${CMAKE_INSTALL_LIBDIR}/${_es_v8_name}")
  set(ES_PACKAGE_V8_INCLUDE "\${PACKAGE_PREFIX_DIR}/${CMAKE_INSTALL_INCLUDEDIR}/ES/v8")
else()
  set(ES_PACKAGE_V8_LIBRARY "${ES_V8_LIBRARY}")
  set(ES_PACKAGE_V8_INCLUDE "${ES_V8_INCLUDE_DIR};${ES_V8_INSPECTOR_INCLUDE_DIR}")
endif()

install(EXPORT ESTargets NAMESPACE ES:: DESTINATION ${ES_INSTALL_CMAKEDIR})
configure_package_config_file(cmake/ESConfig.cmake.in ${CMAKE_BINARY_DIR}/ESConfig.cmake
  INSTALL_DESTINATION ${ES_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/ESConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/ESConfig.cmake ${CMAKE_BINARY_DIR}/ESConfigVersion.cmake
  DESTINATION ${ES_INSTALL_CMAKEDIR})
