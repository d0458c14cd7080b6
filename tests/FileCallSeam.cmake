# Test-only seam (included from the root after tests/): the linker's --wrap
# sends every call of the file layer, the module's own included, through
# tests/support/FileFaults.cpp, so that fault tests can fail, shorten or break one
# chosen file call of a load, a save, the command or the host. The module
# itself is built and linked without it.
#
# What is wrapped are the layer's C-linkage implementations, whose names are
# the same on every target; 32-bit Windows puts an underscore before every C
# name, which the wrappers' assembler names spell out (ld matches --wrap
# without it).
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND (CMAKE_SYSTEM_NAME STREQUAL "Linux" OR WIN32))
  if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(KORVEX_SYMBOL_PREFIX "_")
  else()
    set(KORVEX_SYMBOL_PREFIX "")
  endif()
  # The test suite, and the child program that its crash tests end at a
  # chosen file call.
  foreach(target korvex_tests guard_child)
    target_link_options(${target} PRIVATE
      "LINKER:--wrap=korvex_read_file_range"
      "LINKER:--wrap=korvex_write_file_range")
    target_compile_definitions(${target} PRIVATE
      KORVEX_FILE_CALL_SEAM=1
      KORVEX_SYMBOL_PREFIX="${KORVEX_SYMBOL_PREFIX}")
  endforeach()
endif()
