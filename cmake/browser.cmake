# Browser tests of the built-in pages: Debian's Chromium driven by playwright-core from npm.
# The npm packages are installed into the build tree by a ctest fixture, so a fresh clone needs
# nothing beyond what scripts/bootstrap installs; later runs use them as long as the lock file
# stays the same.
if(NOT MIVRA_BUILD_TESTS)
  return()
endif()

find_program(MIVRA_NODE node REQUIRED)
find_program(MIVRA_NPM npm REQUIRED)
find_program(MIVRA_CHROMIUM chromium REQUIRED)

set(_mivra_browser_src ${CMAKE_SOURCE_DIR}/tests/browser)
set(_mivra_browser_deps ${CMAKE_BINARY_DIR}/browser-deps)
configure_file(${_mivra_browser_src}/package.json ${_mivra_browser_deps}/package.json COPYONLY)
configure_file(${_mivra_browser_src}/package-lock.json ${_mivra_browser_deps}/package-lock.json
               COPYONLY)

add_test(NAME browser.install
         COMMAND ${CMAKE_COMMAND} -DNPM=${MIVRA_NPM} -DDEPS=${_mivra_browser_deps}
                 -P ${_mivra_browser_src}/install_packages.cmake)
set_tests_properties(browser.install PROPERTIES FIXTURES_SETUP browser_deps TIMEOUT 300)

foreach(name start_pages overlay_page)
  add_test(NAME browser.${name}
           COMMAND ${MIVRA_NODE} --test --test-reporter=spec ${_mivra_browser_src}/${name}.test.mjs)
  set_tests_properties(browser.${name} PROPERTIES
    FIXTURES_REQUIRED browser_deps
    TIMEOUT 180
    ENVIRONMENT "MIVRA_BROWSER_DEPS=${_mivra_browser_deps};MIVRA_PAGES_DIR=${MIVRA_PAGES_DIR};MIVRA_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output;MIVRA_ONLINE_HOST=${MIVRA_ONLINE_HOST};MIVRA_HOSTING_DOMAIN=${MIVRA_HOSTING_DOMAIN};MIVRA_CHROMIUM=${MIVRA_CHROMIUM}")
endforeach()
