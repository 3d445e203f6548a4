# cmake --install: what a host links and runs, nothing else: libES, ESH, the headers under
# include/ES-<major>/, the default installation folder (share/ES/code/JS/define.js), a CMake
# package (find_package(ES) gives ES::ES) and a pkg-config file (es.pc). The platform's static
# archives are inside libES and are not installed. `cmake --install ... --strip` strips the
# binaries of their debug information.
include(CMakePackageConfigHelpers)

set(ES_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/ES)

install(DIRECTORY include/ DESTINATION ${ES_INSTALL_INCLUDEDIR})
install(FILES ${ES_GENERATED_INCLUDE_DIR}/ES/Version.h DESTINATION ${ES_INSTALL_INCLUDEDIR}/ES)
install(DIRECTORY code DESTINATION ${CMAKE_INSTALL_DATADIR}/ES)
install(FILES LICENSE CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(TARGETS ES EXPORT ESTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(TARGET ESH)
  install(TARGETS ESH RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# A V8 that the set-up unpacked into the build's own folder is installed with the package, so
# the installation does not depend on the build tree.
string(FIND "${ES_V8_LIBRARY}" "${ES_DEPS_DIR}" _es_v8_private)
get_filename_component(_es_v8_name "${ES_V8_LIBRARY}" NAME)
if(_es_v8_private EQUAL 0)
  install(FILES "${ES_V8_LIBRARY}" DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(DIRECTORY "${ES_V8_INCLUDE_DIR}/" DESTINATION ${ES_INSTALL_INCLUDEDIR}/v8
    FILES_MATCHING PATTERN "v8*.h" PATTERN "libplatform/*.h" PATTERN "cppgc/*.h")
  install(FILES "${ES_V8_INSPECTOR_INCLUDE_DIR}/v8-inspector.h" "${ES_V8_INSPECTOR_INCLUDE_DIR}/v8-inspector-protocol.h"
    DESTINATION ${ES_INSTALL_INCLUDEDIR}/v8)
  set(ES_PACKAGE_V8_LIBRARY "\${PACKAGE_PREFIX_DIR}/${CMAKE_INSTALL_LIBDIR}/${_es_v8_name}")
  set(ES_PACKAGE_V8_INCLUDE "\${PACKAGE_PREFIX_DIR}/${ES_INSTALL_INCLUDEDIR}/v8")
  set(ES_PC_V8_LIBS "\${libdir}/${_es_v8_name}")
  set(ES_PC_V8_CFLAGS "-I\${includedir}/v8")
else()
  set(ES_PACKAGE_V8_LIBRARY "${ES_V8_LIBRARY}")
  set(ES_PACKAGE_V8_INCLUDE "${ES_V8_INCLUDE_DIR};${ES_V8_INSPECTOR_INCLUDE_DIR}")
  set(ES_PC_V8_LIBS "${ES_V8_LIBRARY}")
  set(ES_PC_V8_CFLAGS "-I${ES_V8_INCLUDE_DIR} -I${ES_V8_INSPECTOR_INCLUDE_DIR}")
endif()

install(EXPORT ESTargets NAMESPACE ES:: DESTINATION ${ES_INSTALL_CMAKEDIR})
configure_package_config_file(cmake/ESConfig.cmake.in ${CMAKE_BINARY_DIR}/ESConfig.cmake
  INSTALL_DESTINATION ${ES_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/ESConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/ESConfig.cmake ${CMAKE_BINARY_DIR}/ESConfigVersion.cmake
  DESTINATION ${ES_INSTALL_CMAKEDIR})

# es.pc beside the CMake package's folder, in lib/pkgconfig.
configure_file(cmake/es.pc.in ${CMAKE_BINARY_DIR}/es.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/es.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
