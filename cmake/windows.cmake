# The Windows services (process start, PowerShell, installer launch and check, system paths,
# title-bar attributes) cross-built with mingw-w64 in a second build folder, and their tests,
# which run under wine in a private wine prefix made for each test run and thrown away after.
if(NOT MIVRA_BUILD_TESTS)
  return()
endif()

find_program(MIVRA_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(MIVRA_WINE wine64 HINTS /usr/lib/wine)
find_program(MIVRA_WINESERVER NAMES wineserver64 wineserver HINTS /usr/lib/wine)

# Without the tools the tests say that they did not run, rather than pass untried.
function(mivra_windows_skipped why)
  add_test(NAME windows.services COMMAND sh -c "echo 'not run: ${why}'; exit 77")
  set_tests_properties(windows.services PROPERTIES SKIP_RETURN_CODE 77 LABELS windows)
endfunction()

if(NOT MIVRA_MINGW_CXX)
  mivra_windows_skipped("no mingw-w64 cross compiler (x86_64-w64-mingw32-g++-posix)")
  return()
endif()

include(ExternalProject)
set(_win_build ${CMAKE_BINARY_DIR}/windows)
ExternalProject_Add(mivra_windows
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/cmake/windows
  BINARY_DIR ${_win_build}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/windows/x86_64-w64-mingw32.cmake
             -DCMAKE_BUILD_TYPE=Release
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  LOG_CONFIGURE ON
  LOG_OUTPUT_ON_FAILURE ON)

if(NOT MIVRA_WINE OR NOT MIVRA_WINESERVER)
  mivra_windows_skipped("no wine64 to run the Windows tests (they were built)")
  return()
endif()

set(_win_prefix ${CMAKE_SOURCE_DIR}/tests/windows/wine_prefix)
set(_win_prefix_args ${_win_build}/bin ${MIVRA_WINE} ${MIVRA_WINESERVER})
add_test(NAME windows.prefix_setup COMMAND ${_win_prefix} setup ${_win_prefix_args})
add_test(NAME windows.prefix_cleanup COMMAND ${_win_prefix} cleanup ${_win_prefix_args})
add_test(NAME windows.services COMMAND ${MIVRA_WINE} ${_win_build}/bin/test_windows.exe)
set_tests_properties(windows.prefix_setup PROPERTIES FIXTURES_SETUP windows_prefix)
set_tests_properties(windows.prefix_cleanup PROPERTIES FIXTURES_CLEANUP windows_prefix)
set_tests_properties(windows.services PROPERTIES FIXTURES_REQUIRED windows_prefix TIMEOUT 300)
# Wine reads file names in the locale's character set: UTF-8, so that names beyond ASCII keep.
set_tests_properties(windows.prefix_setup windows.prefix_cleanup windows.services PROPERTIES
  LABELS windows
  ENVIRONMENT "WINEPREFIX=${_win_build}/prefix;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=d;DISPLAY=;LC_ALL=C.UTF-8")
