# Run by CPack after it made the Debian packages (CPACK_POST_BUILD_SCRIPTS):
# mends what its generator gets wrong for Debian's checks, package by package.
# - The runtime library's package gets an ldconfig trigger instead of the
#   maintainer scripts that call ldconfig.
# - A -dbgsym package lists its files in md5sums by their path in the
#   build tree; they are made relative, and its documentation directory is a
#   link to its package's (which it depends on), as Debian's debug packages
#   have it.
foreach(deb ${CPACK_PACKAGE_FILES})
  get_filename_component(base ${deb} NAME)
  string(REGEX REPLACE "_.*" "" pkg "${base}")
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb -R ${deb} ${tree} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -R ${deb} failed")
  endif()
  if(pkg STREQUAL "libquoncore7")
    file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
    file(COPY_FILE ${CPACK_QUON_DEBIAN_DIR}/libquoncore7.triggers ${tree}/DEBIAN/triggers)
  endif()
  if(base MATCHES "\\.ddeb$")
    file(READ ${tree}/DEBIAN/md5sums sums)
    string(REGEX REPLACE "  /[^\n]*/(usr/lib/debug/)" "  \\1" sums "${sums}")
    file(WRITE ${tree}/DEBIAN/md5sums "${sums}")
    string(REGEX REPLACE "-dbgsym$" "" main "${pkg}")
    file(MAKE_DIRECTORY ${tree}/usr/share/doc)
    file(CREATE_LINK ${main} ${tree}/usr/share/doc/${pkg} SYMBOLIC)
  endif()
  execute_process(COMMAND dpkg-deb --root-owner-group -b ${tree} ${deb} OUTPUT_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -b ${deb} failed")
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
