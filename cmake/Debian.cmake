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

# A Debian package carries its copyright and a compressed changelog.
set(KORVEX_DEBIAN_DOCS ${PROJECT_BINARY_DIR}/debian-docs)
string(TIMESTAMP KORVEX_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(cmake/debian/changelog.in ${KORVEX_DEBIAN_DOCS}/changelog @ONLY)
add_custom_command(OUTPUT ${KORVEX_DEBIAN_DOCS}/changelog.gz
  COMMAND gzip -9nc ${KORVEX_DEBIAN_DOCS}/changelog > ${KORVEX_DEBIAN_DOCS}/changelog.gz
  DEPENDS ${KORVEX_DEBIAN_DOCS}/changelog)
add_custom_target(korvex_debian_docs ALL DEPENDS ${KORVEX_DEBIAN_DOCS}/changelog.gz)
install(FILES cmake/debian/copyright ${KORVEX_DEBIAN_DOCS}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
