# Test-only seam (included from the root after tests/): the linker's --wrap
# sends every call of the two file range functions in the test executable,
# the module's own calls included, through tests/FileFaults.cpp, so that
# fault tests can fail, shorten or break one chosen file call of a load, a
# save or the command. The module itself is built and linked without it.
#
# The names are the functions' mangled names for LP64 Linux and for the
# 32-bit Windows build (where ld matches them without the leading underscore
# that every symbol gets there); if their declarations change, the test
# executable fails to link ("__real_..." undefined) until these are brought
# up to date.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SIZEOF_VOID_P EQUAL 8
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(KORVEX_READ_FILE_RANGE_SYMBOL
    "_Z13ReadFileRangePKcPvlmPFS1_S0_jjP19SECURITY_ATTRIBUTESjjS1_EPFiS1_S1_jPjP10OVERLAPPEDEPFjS1_S6_EPFjS1_iPijEPFiS1_E")
  set(KORVEX_WRITE_FILE_RANGE_SYMBOL
    "_Z14WriteFileRangePKcPKvlmjPFPvS0_jjP19SECURITY_ATTRIBUTESjjS3_EPFiS3_S2_jPjP10OVERLAPPEDEPFiS0_jEPFjS3_iPijEPFiS3_E")
  set(KORVEX_SYMBOL_PREFIX "")
elseif(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(KORVEX_READ_FILE_RANGE_SYMBOL
    "_Z13ReadFileRangePKcPvxyPU7stdcallFS1_S0_mmP20_SECURITY_ATTRIBUTESmmS1_EPU7stdcallFiS1_S1_mPmP11_OVERLAPPEDEPU7stdcallFmS1_S6_EPU7stdcallFmS1_lPlmEPU7stdcallFiS1_E")
  set(KORVEX_WRITE_FILE_RANGE_SYMBOL
    "_Z14WriteFileRangePKcPKvxyjPU7stdcallFPvS0_mmP20_SECURITY_ATTRIBUTESmmS3_EPU7stdcallFiS3_S2_mPmP11_OVERLAPPEDEPU7stdcallFiS0_mEPU7stdcallFmS3_lPlmEPU7stdcallFiS3_E")
  set(KORVEX_SYMBOL_PREFIX "_")
endif()
if(DEFINED KORVEX_READ_FILE_RANGE_SYMBOL)
  target_link_options(korvex_tests PRIVATE
    "LINKER:--wrap=${KORVEX_READ_FILE_RANGE_SYMBOL}"
    "LINKER:--wrap=${KORVEX_WRITE_FILE_RANGE_SYMBOL}")
  target_compile_definitions(korvex_tests PRIVATE
    KORVEX_FILE_CALL_SEAM=1
    KORVEX_SYMBOL_PREFIX="${KORVEX_SYMBOL_PREFIX}"
    KORVEX_READ_FILE_RANGE_SYMBOL="${KORVEX_READ_FILE_RANGE_SYMBOL}"
    KORVEX_WRITE_FILE_RANGE_SYMBOL="${KORVEX_WRITE_FILE_RANGE_SYMBOL}")
endif()
