# One manual page from a program's --help, by help2man; cmake/ManPages.cmake
# runs it at build time:
#   cmake -DHELP2MAN=<help2man> -DPROGRAM=<program> [-DSUBCOMMAND=<name>]
#         [-DINCLUDES=<h2m files>] [-DEPOCH=<seconds>] -DOUTPUT=<file.1> -P ManPage.cmake
# A subcommand's page is <program>-<subcommand>(1), as git's are, and takes
# its NAME line from the description that begins the subcommand's --help: --help stays
# the one source of what a page says about the options.
foreach(variable HELP2MAN PROGRAM OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "ManPage.cmake needs -D${variable}=...")
  endif()
endforeach()

set(arguments --no-info --section=1)
set(command "${PROGRAM}")
if(DEFINED SUBCOMMAND)
  execute_process(COMMAND ${PROGRAM} ${SUBCOMMAND} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
  # CLI11 prints the subcommand's description first, then its usage.
  if(NOT status EQUAL 0 OR NOT help MATCHES "^([^\n]+(\n[^\n]+)*)\nUsage: ")
    message(FATAL_ERROR "${PROGRAM} ${SUBCOMMAND} --help: status ${status}, no description before Usage:")
  endif()
  string(REPLACE "\n" " " description "${CMAKE_MATCH_1}")
  # A NAME line begins in lower case and ends without a full stop.
  string(SUBSTRING "${description}" 0 1 first)
  string(SUBSTRING "${description}" 1 -1 rest)
  string(TOLOWER "${first}" first)
  string(REGEX REPLACE "[. ]+$" "" rest "${rest}")
  get_filename_component(name "${PROGRAM}" NAME_WE)
  file(WRITE ${OUTPUT}.name.h2m "[NAME]\n${name}-${SUBCOMMAND} \\- ${first}${rest}\n")
  list(APPEND arguments --include=${OUTPUT}.name.h2m)
  # help2man runs "<program> --help" through the shell.
  string(APPEND command " ${SUBCOMMAND}")
  # The examples show Chinese texts, which help2man writes as '?' unless its
  # locale is UTF-8.
  list(APPEND arguments --locale=C.UTF-8)
endif()
foreach(include IN LISTS INCLUDES)
  list(APPEND arguments --include=${include})
endforeach()

if(DEFINED EPOCH)
  # The page's date: the release's, not the build's.
  set(ENV{SOURCE_DATE_EPOCH} ${EPOCH})
endif()
execute_process(COMMAND ${HELP2MAN} ${arguments} "${command}"
  OUTPUT_VARIABLE page ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "help2man ${command}: status ${status}\n${errors}")
endif()

# brennvart lists the commands of the modules it finds where it was built;
# the page says where the installed one looks instead of the build's folders.
string(REGEX REPLACE "\n\\.SS \"commands found in [^\n]*:\"\n"
  "\n.SS \"Commands found beside brennvart or in ../lib/korvex/:\"\n" page "${page}")
file(WRITE ${OUTPUT} "${page}")
