# Build settings: values fixed at build time and compiled into the library in
# exactly one place (the generated header). Builds with the same settings read
# each other's stores and sealed texts.
# ---- record encoding of the store ----
# The 9-character key is shared with the rotor cipher; the salt (crypt(3)
# reads its first two characters) and the seed belong to the store alone.
# Changing any of them makes existing store files unreadable.
set(QUON_ROTOR_KEY "q7Lm2xVa9" CACHE STRING "Key (9 printable characters) of the store encoding and the rotor cipher")
set(QUON_RECORD_SALT "Zr4" CACHE STRING "Salt (3 characters) of the store's record encoding")
set(QUON_RECORD_SEED "123457" CACHE STRING "Initial seed (signed 32-bit integer) of the store's record encoding")
string(LENGTH "${QUON_ROTOR_KEY}" _quon_key_len)
string(LENGTH "${QUON_RECORD_SALT}" _quon_salt_len)
if(NOT _quon_key_len EQUAL 9 OR NOT _quon_salt_len EQUAL 3)
  message(FATAL_ERROR "QUON_ROTOR_KEY must have 9 characters and QUON_RECORD_SALT 3")
endif()
if(NOT QUON_RECORD_SEED MATCHES "^-?[0-9]+$")
  message(FATAL_ERROR "QUON_RECORD_SEED must be a decimal integer")
endif()

# ---- rotor cipher and sealing ----

set(QUON_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/cmake/quon_build_settings.h.in
               ${QUON_GENERATED_DIR}/quon_build_settings.h @ONLY)
