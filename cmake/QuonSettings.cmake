# Build settings: values fixed at build time and compiled into the library in
# exactly one place (the generated header). Builds with the same settings read
# each other's stores and sealed texts.
# ---- key text shared by the store encoding and the rotor cipher ----
# Changing it makes existing store files unreadable and sealed texts unopenable.
set(QUON_ROTOR_KEY "q7Lm2xVa9" CACHE STRING
    "Key text (9 printable ASCII characters) of the store encoding and the rotor cipher")
string(LENGTH "${QUON_ROTOR_KEY}" _quon_len)
if(NOT _quon_len EQUAL 9 OR NOT QUON_ROTOR_KEY MATCHES "^[ -~]+$")
  message(FATAL_ERROR "QUON_ROTOR_KEY must be 9 printable ASCII characters")
endif()
# The key as the body of a C string literal.
string(REPLACE "\\" "\\\\" QUON_ROTOR_KEY_C "${QUON_ROTOR_KEY}")
string(REPLACE "\"" "\\\"" QUON_ROTOR_KEY_C "${QUON_ROTOR_KEY_C}")

# ---- record encoding of the store ----
# The salt (crypt(3) reads its first two characters) and the seed belong to
# the store alone. Changing either makes existing store files unreadable.
set(QUON_RECORD_SALT "Zr4" CACHE STRING "Salt (3 characters) of the store's record encoding")
set(QUON_RECORD_SEED "123457" CACHE STRING "Initial seed (signed 32-bit integer) of the store's record encoding")
string(LENGTH "${QUON_RECORD_SALT}" _quon_salt_len)
if(NOT _quon_salt_len EQUAL 3)
  message(FATAL_ERROR "QUON_RECORD_SALT must have 3 characters")
endif()
if(NOT QUON_RECORD_SEED MATCHES "^-?[0-9]+$")
  message(FATAL_ERROR "QUON_RECORD_SEED must be a decimal integer")
endif()

# ---- rotor cipher and sealing ----
# Every program that opens sealed text must be built with the same key text
# (above), salt and seed.
set(QUON_ROTOR_SALT "qS" CACHE STRING
    "Salt of the sealing rotor: 2 characters of [A-Za-z0-9./] (traditional DES crypt)")
set(QUON_ROTOR_SEED "-6120403877149533473" CACHE STRING
    "Initial seed of the sealing rotor's generator: a 64-bit signed decimal integer")

if(NOT QUON_ROTOR_SALT MATCHES "^[A-Za-z0-9./][A-Za-z0-9./]$")
  message(FATAL_ERROR "QUON_ROTOR_SALT must be 2 characters of [A-Za-z0-9./]")
endif()
if(NOT QUON_ROTOR_SEED MATCHES "^(-?)0*([0-9]+)$")
  message(FATAL_ERROR "QUON_ROTOR_SEED must be a decimal integer")
endif()
set(_quon_sign "${CMAKE_MATCH_1}")
set(_quon_digits "${CMAKE_MATCH_2}")
# Range check on the digits: CMake's own arithmetic is 64-bit and would wrap.
set(_quon_limit "9223372036854775807")
if(_quon_sign STREQUAL "-")
  set(_quon_limit "9223372036854775808")
endif()
string(LENGTH "${_quon_digits}" _quon_len)
if(_quon_len GREATER 19 OR (_quon_len EQUAL 19 AND _quon_digits STRGREATER _quon_limit))
  message(FATAL_ERROR "QUON_ROTOR_SEED is outside the 64-bit signed range")
endif()
set(QUON_ROTOR_SEED_C "${_quon_sign}${_quon_digits}")  # no leading zero: not octal

set(QUON_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/cmake/quon_build_settings.h.in
               ${QUON_GENERATED_DIR}/quon_build_settings.h @ONLY)
