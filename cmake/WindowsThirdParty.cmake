# The dictionary tool's third-party libraries for the Windows build, made by
# this build from Debian's sources (scripts/install-packages.sh unpacks them
# under /usr/src/korvex) with the cross compiler, once, into
# <build>/third-party. Nothing of the build machine's /usr/include is put on
# the include path. Targets for the rest of the build:
#   korvex_ext::gettextpo  libgettextpo (PO files), <gettext-po.h>
#   korvex_ext::csv        libcsv (CSV), <csv.h>
#   korvex_ext::cli11      CLI11, header only, <CLI/CLI.hpp>
# The libraries are built only for targets that link them.
include_guard(GLOBAL)
include(ExternalProject)

set(KORVEX_GETTEXT_SOURCE_DIR /usr/src/korvex/gettext CACHE PATH
  "Debian's gettext source package, unpacked (scripts/install-packages.sh)")
set(KORVEX_LIBCSV_SOURCE_DIR /usr/src/korvex/libcsv CACHE PATH
  "Debian's libcsv source package, unpacked (scripts/install-packages.sh)")
set(KORVEX_CLI11_INCLUDE_DIR /usr/include/CLI CACHE PATH
  "CLI11's header folder (CLI/), copied into the build tree")
foreach(required
    KORVEX_GETTEXT_SOURCE_DIR:gettext-tools/libgettextpo/gettext-po.in.h
    KORVEX_LIBCSV_SOURCE_DIR:libcsv.c
    KORVEX_CLI11_INCLUDE_DIR:CLI.hpp)
  string(REPLACE ":" ";" required ${required})
  list(GET required 0 variable)
  list(GET required 1 file)
  if(NOT EXISTS ${${variable}}/${file})
    message(FATAL_ERROR "${${variable}}/${file} not found: run scripts/install-packages.sh as root, "
                        "or point ${variable} at the folder")
  endif()
endforeach()

if(NOT KORVEX_MINGW_PREFIX)
  message(FATAL_ERROR "KORVEX_MINGW_PREFIX (the target triplet) is set by cmake/mingw-w64-i686.cmake")
endif()
# libcsv is C, as is gettext.
enable_language(C)
set(KORVEX_THIRD_PARTY_DIR ${PROJECT_BINARY_DIR}/third-party)

# ---- libgettextpo ----
# Only gettext-tools is configured, and only libgettextpo/ made in it: a
# static archive, no iconv (the mingw runtime has none; UTF-8 PO files need
# none), no NLS. Debian's patches touch configure.ac and Makefile.am without
# regenerating what comes from them (Debian's own build runs autoreconf);
# what they change is the shared library's link and the folder order, nothing
# of a static libgettextpo. So the autotools are never run again here: they
# would write into the source folder.
set(gettextpo_dir ${KORVEX_THIRD_PARTY_DIR}/gettextpo)
if(CMAKE_GENERATOR MATCHES "Makefiles")
  set(gettextpo_make "$(MAKE)")  # shares the build's job slots
else()
  set(gettextpo_make make)
endif()
ExternalProject_Add(korvex_ext_gettextpo_build
  SOURCE_DIR ${KORVEX_GETTEXT_SOURCE_DIR}
  PREFIX ${gettextpo_dir}
  BINARY_DIR ${gettextpo_dir}/build
  DOWNLOAD_COMMAND ""
  UPDATE_COMMAND ""
  PATCH_COMMAND ""
  CONFIGURE_COMMAND <SOURCE_DIR>/gettext-tools/configure
    --host=${KORVEX_MINGW_PREFIX}
    CC=${CMAKE_C_COMPILER} AR=${CMAKE_AR} RANLIB=${CMAKE_RANLIB} CFLAGS=-O2
    --disable-shared --disable-nls --disable-java --disable-csharp --disable-openmp --disable-curses
    ACLOCAL=true AUTOCONF=true AUTOMAKE=true AUTOHEADER=true
  BUILD_COMMAND ${gettextpo_make} -C libgettextpo
  INSTALL_COMMAND ${CMAKE_COMMAND} -E copy libgettextpo/.libs/libgettextpo.a ${gettextpo_dir}/lib/
          COMMAND ${CMAKE_COMMAND} -E copy libgettextpo/gettext-po.h ${gettextpo_dir}/include/
  BUILD_BYPRODUCTS ${gettextpo_dir}/lib/libgettextpo.a
  LOG_CONFIGURE ON
  LOG_BUILD ON
  LOG_OUTPUT_ON_FAILURE ON
  EXCLUDE_FROM_ALL ON)
# An imported target's include folder must exist when the build is generated.
file(MAKE_DIRECTORY ${gettextpo_dir}/include ${gettextpo_dir}/lib)
add_library(korvex_ext::gettextpo STATIC IMPORTED GLOBAL)
set_target_properties(korvex_ext::gettextpo PROPERTIES
  IMPORTED_LOCATION ${gettextpo_dir}/lib/libgettextpo.a
  INTERFACE_INCLUDE_DIRECTORIES ${gettextpo_dir}/include)
add_dependencies(korvex_ext::gettextpo korvex_ext_gettextpo_build)

# ---- libcsv ----
# One C file. Its header is copied alone into the build tree, so that the
# rest of the source folder stays off the include path.
set(csv_dir ${KORVEX_THIRD_PARTY_DIR}/csv)
configure_file(${KORVEX_LIBCSV_SOURCE_DIR}/csv.h ${csv_dir}/include/csv.h COPYONLY)
add_library(korvex_ext_csv STATIC EXCLUDE_FROM_ALL ${KORVEX_LIBCSV_SOURCE_DIR}/libcsv.c)
set_target_properties(korvex_ext_csv PROPERTIES
  OUTPUT_NAME csv
  ARCHIVE_OUTPUT_DIRECTORY ${csv_dir}/lib)
target_include_directories(korvex_ext_csv SYSTEM PUBLIC ${csv_dir}/include)
add_library(korvex_ext::csv ALIAS korvex_ext_csv)

# ---- CLI11 ----
# Copied header by header (a changed header configures again), as the host
# does with xxhash.h.
set(cli11_dir ${KORVEX_THIRD_PARTY_DIR}/cli11)
file(GLOB cli11_headers RELATIVE ${KORVEX_CLI11_INCLUDE_DIR}
  ${KORVEX_CLI11_INCLUDE_DIR}/*.hpp ${KORVEX_CLI11_INCLUDE_DIR}/*/*.hpp)
foreach(header IN LISTS cli11_headers)
  configure_file(${KORVEX_CLI11_INCLUDE_DIR}/${header} ${cli11_dir}/include/CLI/${header} COPYONLY)
endforeach()
add_library(korvex_ext::cli11 INTERFACE IMPORTED GLOBAL)
set_target_properties(korvex_ext::cli11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${cli11_dir}/include)
