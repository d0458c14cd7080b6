# Test-only seam (included from the root after tests/): the linker's --wrap
# sends every call of the two file range functions in the test executable,
# the module's own calls included, through tests/FileFaults.cpp, so that
# fault tests can fail, shorten or break one chosen file call of a load, a
# save or the command. The module itself is built and linked without it.
#
# The names are the functions' mangled names for LP64 Linux; if their
# declarations change, the test executable fails to link ("__real_..."
# undefined) until these are brought up to date.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SIZEOF_VOID_P EQUAL 8
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(KORVEX_READ_FILE_RANGE_SYMBOL
    "_Z13ReadFileRangePKcPvlmPFS1_S0_jjP19SECURITY_ATTRIBUTESjjS1_EPFiS1_S1_jPjP10OVERLAPPEDEPFjS1_S6_EPFjS1_iPijEPFiS1_E")
  set(KORVEX_WRITE_FILE_RANGE_SYMBOL
    "_Z14WriteFileRangePKcPKvlmjPFPvS0_jjP19SECURITY_ATTRIBUTESjjS3_EPFiS3_S2_jPjP10OVERLAPPEDEPFiS0_jEPFjS3_iPijEPFiS3_E")
  target_link_options(korvex_tests PRIVATE
    "LINKER:--wrap=${KORVEX_READ_FILE_RANGE_SYMBOL}"
    "LINKER:--wrap=${KORVEX_WRITE_FILE_RANGE_SYMBOL}")
  target_compile_definitions(korvex_tests PRIVATE
    KORVEX_FILE_CALL_SEAM=1
    KORVEX_READ_FILE_RANGE_SYMBOL="${KORVEX_READ_FILE_RANGE_SYMBOL}"
    KORVEX_WRITE_FILE_RANGE_SYMBOL="${KORVEX_WRITE_FILE_RANGE_SYMBOL}")
endif()
