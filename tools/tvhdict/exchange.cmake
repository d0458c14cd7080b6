# The exchange layer between dictionary entries and PO/CSV files
# (Exchange.h), a library of its own, and its tests.
include(${CMAKE_CURRENT_LIST_DIR}/exchange-sources.cmake)

add_library(tvhdict_exchange STATIC ${TVHDICT_EXCHANGE_SOURCES})
target_include_directories(tvhdict_exchange PUBLIC ${PROJECT_SOURCE_DIR} ${TVHDICT_EXCHANGE_INCLUDES})
target_link_libraries(tvhdict_exchange PUBLIC ${TVHDICT_EXCHANGE_LIBRARIES} PRIVATE korvex_flags)

if(KORVEX_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  set(TVHDICT_EXCHANGE_TEST_SOURCES
    ${PROJECT_SOURCE_DIR}/tests/tvhdict/CsvExchangeTest.cpp
    ${PROJECT_SOURCE_DIR}/tests/tvhdict/ExchangeFilesTest.cpp
    ${PROJECT_SOURCE_DIR}/tests/tvhdict/ExchangeRoundTripTest.cpp
    ${PROJECT_SOURCE_DIR}/tests/tvhdict/LineBreaksTest.cpp
    ${PROJECT_SOURCE_DIR}/tests/tvhdict/PoExchangeTest.cpp)
  add_executable(tvhdict_exchange_tests ${TVHDICT_EXCHANGE_TEST_SOURCES} ${PROJECT_SOURCE_DIR}/tests/TestSupport.cpp)
  target_link_libraries(tvhdict_exchange_tests PRIVATE tvhdict_exchange korvex_flags GTest::gtest GTest::gtest_main)
  gtest_discover_tests(tvhdict_exchange_tests DISCOVERY_TIMEOUT 60)
endif()
