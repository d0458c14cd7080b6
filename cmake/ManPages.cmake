# The manual pages brennvart(1), tvhdict(1) and tvhdict-<subcommand>(1),
# made at build time by help2man from each program's --help and an include
# file of prose (docs/man/*.h2m). help2man rather than a page written apart:
# --help stays the one source of the options, so the page and --help cannot
# say different things. Built where the programs run on the build machine:
# Linux, not cross builds. A page per tvhdict subcommand, as git has, rather
# than one page with a section each: help2man lays out each subcommand's
# --help as a whole page of its own (synopsis, options), where one page
# would need their roff merged by hand.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR CMAKE_CROSSCOMPILING)
  return()
endif()
option(KORVEX_MAN_PAGES "Build and install the manual pages (needs help2man)" ON)
if(NOT KORVEX_MAN_PAGES)
  return()
endif()
find_program(KORVEX_HELP2MAN help2man)
if(NOT KORVEX_HELP2MAN)
  message(FATAL_ERROR "help2man not found: it makes the manual pages. Install it "
    "(scripts/install-packages.sh) or configure with -DKORVEX_MAN_PAGES=OFF")
endif()

# The subcommands of main.cpp's table; the install stage checks that each
# one that `tvhdict --help` lists has its page.
set(KORVEX_TVHDICT_SUBCOMMANDS info check get add set sort convert export import match merge diff stats lint)

set(KORVEX_MAN_DIR ${PROJECT_BINARY_DIR}/man)
set(KORVEX_MAN_SOURCES ${PROJECT_SOURCE_DIR}/docs/man)
set(KORVEX_MAN_PAGES_BUILT)
if(DEFINED KORVEX_RELEASE_EPOCH)
  set(KORVEX_MAN_EPOCH -DEPOCH=${KORVEX_RELEASE_EPOCH})
endif()

# korvex_man_page(<page> <target> [SUBCOMMAND <name>] INCLUDES <h2m files>)
# Debian wants manual pages compressed with gzip -9n; man reads them so
# from any prefix.
function(korvex_man_page page target)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "SUBCOMMAND" "INCLUDES")
  set(subcommand)
  if(ARG_SUBCOMMAND)
    set(subcommand -DSUBCOMMAND=${ARG_SUBCOMMAND})
  endif()
  list(JOIN ARG_INCLUDES "$<SEMICOLON>" includes)
  set(output ${KORVEX_MAN_DIR}/${page}.1)
  add_custom_command(OUTPUT ${output}.gz
    COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${KORVEX_HELP2MAN} -DPROGRAM=$<TARGET_FILE:${target}> ${subcommand}
            "-DINCLUDES=${includes}" ${KORVEX_MAN_EPOCH} -DOUTPUT=${output}
            -P ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
    COMMAND gzip -9nf ${output}
    DEPENDS ${target} ${ARG_INCLUDES} ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
    COMMENT "Manual page ${page}(1)"
    VERBATIM)
  set(KORVEX_MAN_PAGES_BUILT ${KORVEX_MAN_PAGES_BUILT} ${output}.gz PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY ${KORVEX_MAN_DIR})
korvex_man_page(brennvart brennvart INCLUDES ${KORVEX_MAN_SOURCES}/brennvart.h2m)
korvex_man_page(tvhdict tvhdict INCLUDES ${KORVEX_MAN_SOURCES}/tvhdict.h2m)
foreach(subcommand IN LISTS KORVEX_TVHDICT_SUBCOMMANDS)
  set(includes ${KORVEX_MAN_SOURCES}/tvhdict-subcommand.h2m)
  if(EXISTS ${KORVEX_MAN_SOURCES}/tvhdict-${subcommand}.h2m)
    list(PREPEND includes ${KORVEX_MAN_SOURCES}/tvhdict-${subcommand}.h2m)
  endif()
  korvex_man_page(tvhdict-${subcommand} tvhdict SUBCOMMAND ${subcommand} INCLUDES ${includes})
endforeach()

add_custom_target(korvex_man_pages ALL DEPENDS ${KORVEX_MAN_PAGES_BUILT})
install(FILES ${KORVEX_MAN_PAGES_BUILT} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
