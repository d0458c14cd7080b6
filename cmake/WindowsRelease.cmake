# The Windows release, for cmake/Package.cmake: version resources in the
# programs and the module, the text files a Windows user opens, and CPack's
# ZIP and NSIS installer.
#
#   cpack -G ZIP   korvex-<version>-win32.zip, one folder korvex-<version>-win32/
#   cpack -G NSIS  korvex-<version>-win32.exe, installing into Program Files

# LICENSE's first line names the license, its "Copyright (c)" line the
# holders: both go into every binary, as MIT asks the notice to go with
# every copy.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE KORVEX_LICENSE_TEXT)
if(NOT KORVEX_LICENSE_TEXT MATCHES "^([^\n]+)\n+(Copyright \\(c\\) [^\n]+)\n")
  message(FATAL_ERROR "LICENSE: no license name followed by a \"Copyright (c) ...\" line")
endif()
set(KORVEX_LEGAL_COPYRIGHT "${CMAKE_MATCH_2}. ${CMAKE_MATCH_1}: see LICENSE.txt")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/LICENSE cmake/VersionInfo.rc.in)

# The icon is drawn by a script of ours at configure time, so that no binary
# image lives in the tree.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(KORVEX_ICON ${PROJECT_BINARY_DIR}/windows-icon/korvex.ico)
set(KORVEX_ICON_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/windows/make-icon.py)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/windows-icon)
execute_process(COMMAND ${Python3_EXECUTABLE} ${KORVEX_ICON_SCRIPT} ${KORVEX_ICON} RESULT_VARIABLE KORVEX_ICON_STATUS)
if(NOT KORVEX_ICON_STATUS EQUAL 0)
  message(FATAL_ERROR "${KORVEX_ICON_SCRIPT} failed: ${KORVEX_ICON_STATUS}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KORVEX_ICON_SCRIPT})

# korvex_version_resource(<target> <file name> <VFT_APP|VFT_DLL> <description>)
# compiles a version resource into <target> with windres (enable_language(RC)
# in the top CMakeLists.txt, before the targets' folders).
function(korvex_version_resource target filename filetype description)
  get_filename_component(KORVEX_RC_NAME ${filename} NAME_WE)
  # The programs carry the icon that Explorer, the taskbar and the uninstall
  # entry show; the module needs none.
  if(filetype STREQUAL "VFT_APP")
    set(KORVEX_RC_ICON "1 ICON \"${KORVEX_ICON}\"")
  else()
    set(KORVEX_RC_ICON "")
  endif()
  set(KORVEX_RC_FILENAME ${filename})
  set(KORVEX_RC_FILETYPE ${filetype})
  set(KORVEX_RC_DESCRIPTION "${description}")
  set(rc ${PROJECT_BINARY_DIR}/version-resources/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/VersionInfo.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

korvex_version_resource(brennvart brennvart.exe VFT_APP "brennvart, the host of numbered command modules")
korvex_version_resource(tvhdict tvhdict.exe VFT_APP "tvhdict, the English-Chinese string dictionary tool")
korvex_version_resource(korvex_module korvex_8112.dll VFT_DLL "Command module 8112: overwrites a byte range of a file")

# The programs' manifest (resource 1 of type 24, RT_MANIFEST, which the
# loader reads at start): long-path aware, as invoker.
function(korvex_program_manifest target)
  set(rc ${PROJECT_BINARY_DIR}/version-resources/${target}-manifest.rc)
  file(WRITE ${rc}.new "1 24 \"${PROJECT_SOURCE_DIR}/cmake/Program.manifest\"\n")
  file(COPY_FILE ${rc}.new ${rc} ONLY_IF_DIFFERENT)
  file(REMOVE ${rc}.new)
  target_sources(${target} PRIVATE ${rc})
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/Program.manifest)
endfunction()
korvex_program_manifest(brennvart)
korvex_program_manifest(tvhdict)

# README (for Windows users, in English and Chinese), LICENSE and CHANGELOG
# at the top of the folder as .txt files that a double click opens in
# Notepad (no program is tied to .md on Windows); the documentation keeps its
# .md names, which its links use. All in UTF-8 with a byte order mark,
# without which Notepad before Windows 10 reads them in the ANSI code page,
# and with CR LF line ends. The developers' README.md stays out: it speaks
# of building and testing on Linux.
set(KORVEX_WINDOWS_TEXT ${PROJECT_BINARY_DIR}/windows-text)
string(ASCII 239 187 191 KORVEX_UTF8_BOM)
# korvex_windows_text(<source> <destination> [NO_BOM])
function(korvex_windows_text source destination)
  file(READ ${source} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  # cmd reads a byte order mark as part of a batch file's first command.
  if("NO_BOM" IN_LIST ARGN)
    set(bom "")
  else()
    set(bom "${KORVEX_UTF8_BOM}")
  endif()
  file(WRITE ${destination}.new "${bom}${text}")
  file(COPY_FILE ${destination}.new ${destination} ONLY_IF_DIFFERENT)
  file(REMOVE ${destination}.new)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()

configure_file(cmake/windows/README.txt.in ${KORVEX_WINDOWS_TEXT}/README.txt.in @ONLY)
korvex_windows_text(${KORVEX_WINDOWS_TEXT}/README.txt.in ${KORVEX_WINDOWS_TEXT}/README.txt)
korvex_windows_text(${PROJECT_SOURCE_DIR}/LICENSE ${KORVEX_WINDOWS_TEXT}/LICENSE.txt)
korvex_windows_text(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${KORVEX_WINDOWS_TEXT}/CHANGELOG.txt)
korvex_windows_text(${PROJECT_SOURCE_DIR}/cmake/windows/korvex-console.cmd ${KORVEX_WINDOWS_TEXT}/korvex-console.cmd NO_BOM)
install(FILES ${KORVEX_WINDOWS_TEXT}/README.txt ${KORVEX_WINDOWS_TEXT}/LICENSE.txt ${KORVEX_WINDOWS_TEXT}/CHANGELOG.txt
  ${KORVEX_WINDOWS_TEXT}/korvex-console.cmd DESTINATION .)
file(GLOB_RECURSE KORVEX_DOCS RELATIVE ${PROJECT_SOURCE_DIR}/docs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
foreach(doc IN LISTS KORVEX_DOCS)
  korvex_windows_text(${PROJECT_SOURCE_DIR}/docs/${doc} ${KORVEX_WINDOWS_TEXT}/docs/${doc})
  get_filename_component(folder docs/${doc} DIRECTORY)
  install(FILES ${KORVEX_WINDOWS_TEXT}/docs/${doc} DESTINATION ${folder})
endforeach()

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_FILE_NAME korvex-${PROJECT_VERSION}-win32)
# The zip's one top-level folder is korvex-<version>-win32/.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# The values below reach the installer's template as they are written here.
set(CPACK_VERBATIM_VARIABLES ON)

# The installer: our own template (cmake/windows/NSIS.template.in, found
# through CPACK_MODULE_PATH) installs into Program Files\korvex (Program
# Files (x86) on a 64-bit Windows), offers to put bin\ on the PATH, adds a
# console and the uninstaller to the Start menu and registers the
# uninstaller in Add/Remove Programs; an installed korvex is uninstalled
# first.
set(CPACK_MODULE_PATH ${PROJECT_SOURCE_DIR}/cmake/windows)
set(CPACK_PACKAGE_INSTALL_DIRECTORY korvex)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY korvex)
set(CPACK_NSIS_PACKAGE_NAME "korvex ${PROJECT_VERSION}")
set(CPACK_NSIS_DISPLAY_NAME "korvex ${PROJECT_VERSION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_NSIS_MUI_ICON ${KORVEX_ICON})
set(CPACK_NSIS_MUI_UNIICON ${KORVEX_ICON})
