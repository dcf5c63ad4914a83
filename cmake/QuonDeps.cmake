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
