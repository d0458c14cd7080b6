# The exchange layer's sources, the folder its headers are included from
# ("Exchange.h") and the libraries they need (gettext's libgettextpo for PO,
# libcsv for CSV, the platform layer's file seam): used by the tool's tvhdict_exchange library and by the fuzz
# targets, which compile the sources with their own instrumentation. The
# Windows build makes both libraries itself (cmake/WindowsThirdParty.cmake).
set(TVHDICT_EXCHANGE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CsvExchange.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExchangeFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LineBreaks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PoExchange.cpp)
if(TARGET korvex_ext::gettextpo AND TARGET korvex_ext::csv)
  set(TVHDICT_EXCHANGE_INCLUDES ${CMAKE_CURRENT_LIST_DIR})
  set(TVHDICT_EXCHANGE_LIBRARIES korvex_ext::gettextpo korvex_ext::csv korvex::platform)
else()
  find_path(TVHDICT_GETTEXTPO_INCLUDE gettext-po.h REQUIRED)
  find_library(TVHDICT_GETTEXTPO_LIBRARY gettextpo REQUIRED)
  find_path(TVHDICT_CSV_INCLUDE csv.h REQUIRED)
  find_library(TVHDICT_CSV_LIBRARY csv REQUIRED)
  set(TVHDICT_EXCHANGE_INCLUDES ${CMAKE_CURRENT_LIST_DIR} ${TVHDICT_GETTEXTPO_INCLUDE} ${TVHDICT_CSV_INCLUDE})
  set(TVHDICT_EXCHANGE_LIBRARIES ${TVHDICT_GETTEXTPO_LIBRARY} ${TVHDICT_CSV_LIBRARY} korvex::platform)
endif()
