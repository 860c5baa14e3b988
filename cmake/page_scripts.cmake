# Page-side scripts: the .js sources are embedded in the program at build time, and the
# Node tests of those scripts run under ctest.
#
# Run as `cmake -P` this file is its own generator: it writes one .cpp that defines a
# std::string_view array NAME (in namespace NAMESPACE) holding the FILES in order.
if(CMAKE_SCRIPT_MODE_FILE)
  string(REPLACE "|" ";" _files "${FILES}")
  set(_body "")
  set(_count 0)
  foreach(f IN LISTS _files)
    file(READ "${f}" _text)
    if(_text MATCHES "[^\t\n\r -~]")
      message(FATAL_ERROR "${f}: page scripts must be plain ASCII")
    endif()
    if(_text MATCHES "\\)mivra_js\"")
      message(FATAL_ERROR "${f}: holds the embedding delimiter")
    endif()
    string(APPEND _body "    std::string_view(R\"mivra_js(${_text})mivra_js\"),\n")
    math(EXPR _count "${_count} + 1")
  endforeach()
  file(WRITE "${OUTPUT}.tmp"
       "// Generated from the page-side .js sources; do not edit.\n"
       "#include <array>\n#include <string_view>\n\n"
       "namespace ${NAMESPACE} {\n"
       "extern const std::array<std::string_view, ${_count}> ${NAME};\n"
       "const std::array<std::string_view, ${_count}> ${NAME} = {\n${_body}};\n"
       "}\n")
  file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
  return()
endif()

function(mivra_embed_scripts target output namespace name)
  set(files ${ARGN})
  list(JOIN files "|" joined)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} -DNAMESPACE=${namespace} -DNAME=${name}
            "-DFILES=${joined}" -P ${CMAKE_SOURCE_DIR}/cmake/page_scripts.cmake
    DEPENDS ${files} ${CMAKE_SOURCE_DIR}/cmake/page_scripts.cmake
    COMMENT "Embedding ${name}"
    VERBATIM)
  # The libraries live in src/; a generated file from here reaches them through a target of
  # its own that they depend on.
  add_custom_target(${target}_scripts DEPENDS ${output})
  add_dependencies(${target} ${target}_scripts)
  set_source_files_properties(${output} DIRECTORY ${CMAKE_SOURCE_DIR}/src PROPERTIES GENERATED TRUE)
  target_sources(${target} PRIVATE ${output})
endfunction()

set(_mivra_scripts ${CMAKE_SOURCE_DIR}/src/config/scripts)
# The order is the order in which every document runs them.
mivra_embed_scripts(mivra_config ${CMAKE_BINARY_DIR}/generated/config/page_scripts_data.cpp
  mivra::config::embedded kPageScripts
  ${_mivra_scripts}/core.js
  ${_mivra_scripts}/global_shortcut.js
  ${_mivra_scripts}/log.js
  ${_mivra_scripts}/opener.js
  ${_mivra_scripts}/process.js
  ${_mivra_scripts}/updater.js)

mivra_embed_scripts(mivra_host ${CMAKE_BINARY_DIR}/generated/host/host_scripts_data.cpp
  mivra::host::embedded kHostScripts
  ${CMAKE_SOURCE_DIR}/src/host/bridge.js
  ${CMAKE_SOURCE_DIR}/src/host/facilities/opener/link_click.js
  ${CMAKE_SOURCE_DIR}/src/host/relay_send.js)

if(MIVRA_BUILD_TESTS)
  # The host end of the bridge on standard input and output, for the round-trip tests.
  add_executable(mivra_page_pipe ${CMAKE_SOURCE_DIR}/tests/scripts/page_pipe.cpp)
  target_compile_options(mivra_page_pipe PRIVATE ${MIVRA_WARNINGS})
  target_link_libraries(mivra_page_pipe PRIVATE mivra_host)
  find_program(MIVRA_NODE node)
  if(MIVRA_NODE)
    file(GLOB _mivra_script_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/scripts/*.test.js)
    foreach(t IN LISTS _mivra_script_tests)
      get_filename_component(_name ${t} NAME_WE)
      add_test(NAME scripts.${_name} COMMAND ${MIVRA_NODE} --test ${t})
      set_tests_properties(scripts.${_name} PROPERTIES
        ENVIRONMENT "MIVRA_PAGE_PIPE=$<TARGET_FILE:mivra_page_pipe>")
    endforeach()
  else()
    message(WARNING "node not found: the page-script tests are not registered")
  endif()
endif()
