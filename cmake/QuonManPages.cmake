# Run at build time (cmake -P): writes OUT/man1 and OUT/man3 with every
# manual page compressed as Debian installs them (gzip -9n: no name, no
# time stamp, the same bytes from every build), one ".so" page per name a
# page documents (docs/man3/names: "NAME PAGE" lines), and OUT/changelog.gz.
# Inputs: SRC (the source tree), OUT.
file(REMOVE_RECURSE ${OUT}/man1 ${OUT}/man3)
file(MAKE_DIRECTORY ${OUT}/man1 ${OUT}/man3)

function(quon_gzip from to)
  execute_process(COMMAND gzip -9n -c ${from} OUTPUT_FILE ${to} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${from} failed")
  endif()
endfunction()

file(GLOB pages ${SRC}/docs/man3/*.3)
foreach(page ${pages})
  get_filename_component(name ${page} NAME)
  quon_gzip(${page} ${OUT}/man3/${name}.gz)
endforeach()
quon_gzip(${SRC}/docs/quonctl.1 ${OUT}/man1/quonctl.1.gz)

# man(1) finds "man QLIBCFileLock" through a page of that name that sources
# the header's page.
file(STRINGS ${SRC}/docs/man3/names lines)
foreach(line ${lines})
  string(REGEX MATCH "^([A-Za-z_][A-Za-z0-9_]*) ([a-z0-9-]+)$" ok "${line}")
  if(NOT ok)
    message(FATAL_ERROR "docs/man3/names: bad line: ${line}")
  endif()
  file(WRITE ${OUT}/so/${CMAKE_MATCH_1}.3 ".so man3/${CMAKE_MATCH_2}.3\n")
  quon_gzip(${OUT}/so/${CMAKE_MATCH_1}.3 ${OUT}/man3/${CMAKE_MATCH_1}.3.gz)
endforeach()
file(REMOVE_RECURSE ${OUT}/so)
quon_gzip(${SRC}/share/debian/changelog ${OUT}/changelog.gz)
file(TOUCH ${OUT}/stamp)
