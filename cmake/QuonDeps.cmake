# Every dependency is found on the system, never vendored.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(CRYPT REQUIRED IMPORTED_TARGET libcrypt)
pkg_check_modules(APPARMOR REQUIRED IMPORTED_TARGET libapparmor)
find_package(Threads REQUIRED)

# The btree engine ships neither a header nor a .pc file; its 1.85 interface
# is declared in src/bdb/detail/db185.h and the library is found by name.
find_library(DB1_LIBRARY NAMES libdb1.so.2 db1
  PATHS /lib /usr/lib /lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu)
if(NOT DB1_LIBRARY)
  message(FATAL_ERROR "libdb1.so.2 not found: install the libdb1-compat package")
endif()
add_library(quon_db1 UNKNOWN IMPORTED)
set_target_properties(quon_db1 PROPERTIES IMPORTED_LOCATION "${DB1_LIBRARY}")

# ICU, the engine, libcrypt and libapparmor are loaded by soname at their
# first use (src/internal/lazy_library.hpp), not linked: the library records
# the sonames of the libraries found here. ICU's come from its headers.
function(quon_soname var library default)
  set(name "${default}")
  if(library AND EXISTS "${library}")
    execute_process(COMMAND readelf -d "${library}" OUTPUT_VARIABLE dyn ERROR_QUIET)
    if(dyn MATCHES "\\(SONAME\\)[^[]*\\[([^]]+)\\]")
      set(name "${CMAKE_MATCH_1}")
    endif()
  endif()
  set(${var} "${name}" CACHE STRING "Soname the library loads for ${default}")
endfunction()
find_library(QUON_CRYPT_FILE NAMES crypt HINTS ${CRYPT_LIBRARY_DIRS})
find_library(QUON_APPARMOR_FILE NAMES apparmor HINTS ${APPARMOR_LIBRARY_DIRS})
quon_soname(QUON_DB1_SONAME "${DB1_LIBRARY}" libdb.so.2)
quon_soname(QUON_CRYPT_SONAME "${QUON_CRYPT_FILE}" libcrypt.so.1)
quon_soname(QUON_APPARMOR_SONAME "${QUON_APPARMOR_FILE}" libapparmor.so.1)
