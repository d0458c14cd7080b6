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

# korvex_version_resource(<target> <file name> <VFT_APP|VFT_DLL> <description>)
# compiles a version resource into <target> with windres (enable_language(RC)
# in the top CMakeLists.txt, before the targets' folders).
function(korvex_version_resource target filename filetype description)
  get_filename_component(KORVEX_RC_NAME ${filename} NAME_WE)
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

# README, LICENSE and CHANGELOG at the top of the folder as .txt files that a
# double click opens in Notepad (no program is tied to .md on Windows); the
# documentation keeps its .md names, which the README's links use. All in
# UTF-8 with a byte order mark, without which Notepad before Windows 10 reads
# them in the ANSI code page, and with CR LF line ends.
set(KORVEX_WINDOWS_TEXT ${PROJECT_BINARY_DIR}/windows-text)
string(ASCII 239 187 191 KORVEX_UTF8_BOM)
function(korvex_windows_text source destination)
  file(READ ${source} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${destination}.new "${KORVEX_UTF8_BOM}${text}")
  file(COPY_FILE ${destination}.new ${destination} ONLY_IF_DIFFERENT)
  file(REMOVE ${destination}.new)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()

foreach(name README LICENSE CHANGELOG)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${name}.md)
    korvex_windows_text(${PROJECT_SOURCE_DIR}/${name}.md ${KORVEX_WINDOWS_TEXT}/${name}.txt)
  else()
    korvex_windows_text(${PROJECT_SOURCE_DIR}/${name} ${KORVEX_WINDOWS_TEXT}/${name}.txt)
  endif()
  install(FILES ${KORVEX_WINDOWS_TEXT}/${name}.txt DESTINATION .)
endforeach()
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
# The NSIS commands below hold $ and \, written as they are.
set(CPACK_VERBATIM_VARIABLES ON)

# The installer: Program Files\korvex (Program Files (x86) on a 64-bit
# Windows), a page that offers to put bin\ on the PATH, an uninstaller in
# Add/Remove Programs; an older korvex is uninstalled first.
set(CPACK_PACKAGE_INSTALL_DIRECTORY korvex)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY korvex)
set(CPACK_NSIS_PACKAGE_NAME "korvex ${PROJECT_VERSION}")
set(CPACK_NSIS_DISPLAY_NAME "korvex ${PROJECT_VERSION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_NSIS_MODIFY_PATH ON)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# A silent install (/S) shows no PATH page and so leaves the PATH alone;
# /ADD_TO_PATH_ALL_USERS or /ADD_TO_PATH_CURRENT_USER choose as the page
# would. CPack's template reads the page's answers from its .ini in the
# installer's section, after this runs; the uninstaller finds them in the
# registry and takes bin\ off the same PATH.
set(CPACK_NSIS_DEFINES [=[
  !include LogicLib.nsh
  !include FileFunc.nsh]=])
set(CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS [=[
  ${If} ${Silent}
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/ADD_TO_PATH_ALL_USERS" $R1
    ${IfNot} ${Errors}
      WriteINIStr "$PLUGINSDIR\NSIS.InstallOptions.ini" "Field 2" "State" "0"
      WriteINIStr "$PLUGINSDIR\NSIS.InstallOptions.ini" "Field 3" "State" "1"
    ${EndIf}
    ClearErrors
    ${GetOptions} $R0 "/ADD_TO_PATH_CURRENT_USER" $R1
    ${IfNot} ${Errors}
      WriteINIStr "$PLUGINSDIR\NSIS.InstallOptions.ini" "Field 2" "State" "0"
      WriteINIStr "$PLUGINSDIR\NSIS.InstallOptions.ini" "Field 4" "State" "1"
    ${EndIf}
  ${EndIf}]=])
