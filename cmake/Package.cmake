# What `cmake --install` adds besides the targets: the CMake package
# (find_package(korvex CONFIG)), korvex.pc for pkg-config, the Debian
# package's documents; and the CPack packages: a .deb on Linux, a zip of the
# install folder and an installer for Windows.
include(CMakePackageConfigHelpers)

set(KORVEX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/korvex)
install(EXPORT korvexTargets NAMESPACE korvex:: DESTINATION ${KORVEX_INSTALL_CMAKEDIR})
configure_package_config_file(cmake/korvexConfig.cmake.in ${PROJECT_BINARY_DIR}/korvexConfig.cmake
  INSTALL_DESTINATION ${KORVEX_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/korvexConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/korvexConfig.cmake ${PROJECT_BINARY_DIR}/korvexConfigVersion.cmake
  DESTINATION ${KORVEX_INSTALL_CMAKEDIR})

# The .pc file finds the install tree from its own place, so any prefix
# given to `cmake --install` works.
file(RELATIVE_PATH KORVEX_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" KORVEX_PC_TO_PREFIX "${KORVEX_PC_TO_PREFIX}")
set(KORVEX_PC_LIBS "-lkorvex_stringdict -lkorvex_command -lkorvex_fileio -lkorvex_text -lkorvex_platform")
if(WIN32)
  string(APPEND KORVEX_PC_LIBS " -luser32")
endif()
configure_file(cmake/korvex.pc.in ${PROJECT_BINARY_DIR}/korvex.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/korvex.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(CPACK_PACKAGE_NAME korvex)
set(CPACK_PACKAGE_VENDOR "korvex developers")
set(CPACK_PACKAGE_CONTACT "korvex developers <korvex@example.org>" CACHE STRING "Package maintainer")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command module runner and English-Chinese string dictionary library")
set(CPACK_PACKAGE_DESCRIPTION [=[
brennvart runs numbered commands from the modules installed with it.
Command 8112 overwrites a byte range of one file with a byte range of
another (lib/korvex/korvex_8112.so).

For C++ programs: the static libraries of the English-Chinese string
dictionary (TVHStringDict) and of the file range functions, their headers
under /usr/include/korvex, a CMake package (find_package(korvex)) and a
pkg-config file (korvex.pc).]=])
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
if(WIN32)
  include(cmake/WindowsRelease.cmake)
else()
  include(cmake/Debian.cmake)
endif()
include(CPack)
