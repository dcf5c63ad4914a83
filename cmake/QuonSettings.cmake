# Build settings: values fixed at build time and compiled into the library in
# exactly one place (the generated header). Builds with the same settings read
# each other's stores and sealed texts.
# ---- record encoding of the store ----

# ---- rotor cipher and sealing ----

set(QUON_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/cmake/quon_build_settings.h.in
               ${QUON_GENERATED_DIR}/quon_build_settings.h @ONLY)
