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
# Manual pages installed compressed, as Debian has them: quonctl(1), the
# section-3 pages (one per header, written from the headers by
# scripts/gen-man3) and a page per exported name that sources its header's
# page, so that "man QLIBCFileLock" finds it.
set(QUON_GENERATED_DOCS ${PROJECT_BINARY_DIR}/docs)
file(GLOB QUON_MAN3_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man3/*.3)
add_custom_command(OUTPUT ${QUON_GENERATED_DOCS}/stamp
  COMMAND ${CMAKE_COMMAND} -DSRC=${PROJECT_SOURCE_DIR} -DOUT=${QUON_GENERATED_DOCS}
          -P ${PROJECT_SOURCE_DIR}/cmake/QuonManPages.cmake
  DEPENDS ${QUON_MAN3_PAGES} ${PROJECT_SOURCE_DIR}/docs/man3/names ${PROJECT_SOURCE_DIR}/docs/quonctl.1
          ${PROJECT_SOURCE_DIR}/share/debian/changelog ${PROJECT_SOURCE_DIR}/cmake/QuonManPages.cmake
  COMMENT "Compressing the manual pages")
add_custom_target(quon_docs ALL DEPENDS ${QUON_GENERATED_DOCS}/stamp)
install(DIRECTORY ${QUON_GENERATED_DOCS}/man1/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
install(DIRECTORY ${QUON_GENERATED_DOCS}/man3/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)
# The C examples, beside the development files that build them.
install(FILES ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libquoncore-dev/examples COMPONENT development)
file(GLOB QUON_EXAMPLES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.c)
install(FILES ${QUON_EXAMPLES}
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libquoncore-dev/examples COMPONENT development)

# Every package's copyright file and changelog, where Debian looks for them:
#   quon_package_docs(COMPONENT PACKAGE)
function(quon_package_docs component package)
  install(FILES ${PROJECT_SOURCE_DIR}/share/debian/copyright ${QUON_GENERATED_DOCS}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endfunction()
quon_package_docs(runtime libquoncore7)
quon_package_docs(development libquoncore-dev)
quon_package_docs(tool quonctl)
if(QUON_PYTHON)
  quon_package_docs(python python3-quoncore)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/share/debian/libquoncore7.lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME libquoncore7 COMPONENT runtime)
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
set(CPACK_PACKAGE_CONTACT "libquoncore developers <quoncore@quoncore.example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development tool)
if(QUON_PYTHON)
  list(APPEND CPACK_COMPONENTS_ALL python)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# dpkg-shlibdeps derives the runtime package's dependencies from the
# libraries it links; ICU, libcrypt, libapparmor and libdb1 are loaded at
# their first use instead, so their packages (those that own the libraries
# found at configuration, at least the versions installed then) are named here.
function(quon_deb_package var library fallback)
  set(pkg "${fallback}")
  if(library)
    get_filename_component(real "${library}" REALPATH)
    string(REGEX REPLACE "^/usr/" "/" merged "${real}")
    foreach(path "${real}" "${merged}")
      execute_process(COMMAND dpkg-query -S "${path}" OUTPUT_VARIABLE owner ERROR_QUIET)
      if(owner MATCHES "^([^:, ]+)")
        set(name "${CMAKE_MATCH_1}")
        execute_process(COMMAND dpkg-query -W "-f=\${Version}" "${name}" OUTPUT_VARIABLE version ERROR_QUIET)
        set(pkg "${name}")
        if(version)
          set(pkg "${name} (>= ${version})")
        endif()
        break()
      endif()
    endforeach()
  endif()
  set(${var} "${pkg}" PARENT_SCOPE)
endfunction()
quon_deb_package(_quon_icu_pkg "${pkgcfg_lib_ICU_icuuc}" "libicu${ICU_VERSION}")
quon_deb_package(_quon_db1_pkg "${DB1_LIBRARY}" libdb1-compat)
quon_deb_package(_quon_crypt_pkg "${QUON_CRYPT_FILE}" libcrypt1)
quon_deb_package(_quon_aa_pkg "${QUON_APPARMOR_FILE}" libapparmor1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${_quon_icu_pkg}, ${_quon_db1_pkg}, ${_quon_crypt_pkg}, ${_quon_aa_pkg}")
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
# Descriptions: the first line is the package's synopsis, the rest its
# extended description.
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "core utility library of the storage appliance
libquoncore.so.7 is the library that the storage appliance's services share
to read and rewrite configuration files safely, take the named locks of
those files, keep strings in compact containers, start and watch child
programs, convert Unicode and legacy code pages, keep small btree stores and
answer what the hardware supports.")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "core utility library of the storage appliance - development files
The C headers, the pkg-config file and the CMake package (QuonCore, target
QuonCore::quoncore) for building against libquoncore.so.7, with a manual
page per header and per exported name and the C examples under
/usr/share/doc/libquoncore-dev/examples.")
set(CPACK_DEBIAN_TOOL_DESCRIPTION "command-line tool for the storage appliance's core library
quonctl reads and edits key=value, sectioned and line configuration files
through the library (whole-file replacement, layout kept), runs commands
under the appliance's named locks or any file's lock with flock(1)'s
options, runs programs with a time limit, and reads the appliance's
information files, capabilities, code pages and key-value stores.")
# The Python package: built for one interpreter version (the extension's
# ABI tag names it), so it depends on that version of Debian's python3.
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-quoncore)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_DEBUGINFO_PACKAGE ON)
if(QUON_PYTHON)
  math(EXPR QUON_PY_NEXT "${Python_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "libquoncore7 (= ${PROJECT_VERSION}), python3 (>= ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}~), python3 (<< ${Python_VERSION_MAJOR}.${QUON_PY_NEXT})")
endif()
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "Python 3 module for the storage appliance's core library
The quoncore module gives Python programs the library's configuration-file
edits (layout kept), named and file locks, program runs with time limits,
the process table, btree stores as dbm-like mappings, code pages, Unicode
comparison and sealing, with type stubs for checkers.")
# CPack's Debian output mended after it is made (cmake/QuonDebFixup.cmake).
set(CPACK_QUON_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/share/debian)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/QuonDebFixup.cmake)
include(CPack)
