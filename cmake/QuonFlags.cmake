add_compile_options(-Wall -Wextra)
if(QUON_WERROR)
  add_compile_options(-Werror)
endif()
if(QUON_SANITIZE AND QUON_TSAN)
  message(FATAL_ERROR "QUON_SANITIZE and QUON_TSAN exclude each other")
endif()
if(QUON_SANITIZE)
  # float-cast-overflow is not part of "undefined": an out-of-range
  # conversion to an integer is undefined all the same.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()
if(QUON_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(QUON_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUON_FUZZ needs clang (libFuzzer)")
  endif()
  # Coverage for every unit; the fuzzer's main is linked into the targets only.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
