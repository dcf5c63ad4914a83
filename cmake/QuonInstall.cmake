# Installation the way a Debian system library is laid out: the versioned
# shared object with its soname and development links, the public headers,
# a pkg-config file and a CMake package, plus Debian packages through CPack.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS quoncore EXPORT QuonCoreTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT runtime NAMELINK_COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
  FILES_MATCHING PATTERN "*.h")
install(TARGETS quonctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
install(FILES ${PROJECT_SOURCE_DIR}/docs/quonctl.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool OPTIONAL)
# Section-3 pages, one per header, written from the headers by scripts/gen-man3.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/man3/
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development FILES_MATCHING PATTERN "*.3")
install(FILES ${PROJECT_SOURCE_DIR}/share/bash-completion/quonctl
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT tool)

# Consumers see the headers through the installed include directory only.
target_include_directories(quoncore INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
# ...and ICU's, which the package config finds (unicode.h includes an ICU header).
target_link_libraries(quoncore INTERFACE $<INSTALL_INTERFACE:ICU::uc>)

set(QUON_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QuonCore)
install(EXPORT QuonCoreTargets NAMESPACE QuonCore:: DESTINATION ${QUON_CMAKE_DIR}
  COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QuonCoreConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QuonCoreConfig.cmake INSTALL_DESTINATION ${QUON_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuonCoreConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuonCoreConfig.cmake
              ${PROJECT_BINARY_DIR}/QuonCoreConfigVersion.cmake
  DESTINATION ${QUON_CMAKE_DIR} COMPONENT development)

# The library links ICU privately, but static users and header users of the
# Unicode types need to know about it.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(QUON_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  set(QUON_PC_LIBDIR "\${exec_prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(QUON_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(QUON_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/quoncore.pc.in ${PROJECT_BINARY_DIR}/quoncore.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quoncore.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# Debian packages: runtime library, development files, the tool.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quoncore)
set(CPACK_PACKAGE_VENDOR "libquoncore developers")
set(CPACK_PACKAGE_CONTACT "libquoncore developers <quoncore@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "core utility library of the storage appliance")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development tool)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# dpkg-shlibdeps derives the runtime package's dependencies from the
# libraries it really links (ICU, libcrypt, libapparmor, libdb1).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# quonctl links the library of its sister package, not an installed one.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libquoncore7)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libquoncore-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libquoncore7 (= ${PROJECT_VERSION}), libicu-dev")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME quonctl)
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "libquoncore7 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION admin)
# The packages ship stripped binaries; their debug information goes into
# -dbgsym packages (.ddeb), one file per build id under
# /usr/lib/debug/.build-id, where debuggers look for it. CPack strips what it
# splits off, so CPACK_STRIP_FILES stays off: stripping before the split would
# leave nothing to split.
set(CPACK_DEBIAN_RUNTIME_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_TOOL_DEBUGINFO_PACKAGE ON)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "core utility library of the storage appliance (runtime)")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "core utility library of the storage appliance (development files)")
set(CPACK_COMPONENT_TOOL_DESCRIPTION "quonctl: command-line access to the storage appliance's core library")
include(CPack)
