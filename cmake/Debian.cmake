# The Debian package (cpack -G DEB): korvex_<version>_<arch>.deb, its
# dependencies computed by dpkg-shlibdeps from the programs and the module.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# No soname of ours goes to the system's library path (the module lives in
# lib/korvex/), so the package provides no shared library to depend on.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

# A Debian package carries its copyright and a compressed changelog, both
# made from the top of the source: the copyright file with LICENSE's text
# (the plain form: the machine-readable one must name a web address, which
# no file here does), the changelog from
# CHANGELOG.md, one entry per release (cmake/debian/changelog.awk).
set(KORVEX_DEBIAN_DOCS ${PROJECT_BINARY_DIR}/debian-docs)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md cmake/debian/changelog.awk)

# The license's terms: LICENSE below its copyright line, each line
# indented by one space, blank lines kept blank.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE KORVEX_LICENSE_TEXT)
if(NOT KORVEX_LICENSE_TEXT MATCHES "\nCopyright \\(c\\) ([^\n]+)\n+(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE: no \"Copyright (c) ...\" line followed by the license's terms")
endif()
set(KORVEX_COPYRIGHT "${CMAKE_MATCH_1}")
string(REPLACE "\n" "\n " KORVEX_LICENSE_TEXT " ${CMAKE_MATCH_2}")
string(REPLACE "\n \n" "\n\n" KORVEX_LICENSE_TEXT "${KORVEX_LICENSE_TEXT}")
configure_file(cmake/debian/copyright.in ${KORVEX_DEBIAN_DOCS}/copyright @ONLY)

# The changelog's newest release must be the one being built; its date is
# the changelog's and, through SOURCE_DATE_EPOCH, the manual pages'.
find_program(KORVEX_AWK NAMES awk REQUIRED)
execute_process(
  COMMAND ${KORVEX_AWK} -v package=${CPACK_PACKAGE_NAME} -v "maintainer=${CPACK_PACKAGE_CONTACT}"
          -v release=${KORVEX_DEBIAN_DOCS}/release.cmake -f ${PROJECT_SOURCE_DIR}/cmake/debian/changelog.awk
          ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  OUTPUT_FILE ${KORVEX_DEBIAN_DOCS}/changelog
  ERROR_VARIABLE KORVEX_CHANGELOG_ERROR
  RESULT_VARIABLE KORVEX_CHANGELOG_STATUS)
if(NOT KORVEX_CHANGELOG_STATUS EQUAL 0)
  message(FATAL_ERROR "The Debian changelog from CHANGELOG.md: ${KORVEX_CHANGELOG_ERROR}")
endif()
include(${KORVEX_DEBIAN_DOCS}/release.cmake)
if(NOT KORVEX_RELEASE_VERSION VERSION_EQUAL PROJECT_VERSION)
  message(FATAL_ERROR "CHANGELOG.md's newest release is ${KORVEX_RELEASE_VERSION}, project() says "
    "${PROJECT_VERSION}: add a \"## [${PROJECT_VERSION}] - YYYY-MM-DD\" section")
endif()

add_custom_command(OUTPUT ${KORVEX_DEBIAN_DOCS}/changelog.gz
  COMMAND gzip -9nc ${KORVEX_DEBIAN_DOCS}/changelog > ${KORVEX_DEBIAN_DOCS}/changelog.gz
  DEPENDS ${KORVEX_DEBIAN_DOCS}/changelog)
add_custom_target(korvex_debian_docs ALL DEPENDS ${KORVEX_DEBIAN_DOCS}/changelog.gz)
install(FILES ${KORVEX_DEBIAN_DOCS}/copyright ${KORVEX_DEBIAN_DOCS}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
