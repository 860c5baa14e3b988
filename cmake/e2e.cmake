# Desktop end-to-end tests: the program on a private Xvfb display with a window manager, a
# compositor and a notification area, driven by real key presses and clicks (xdotool), with
# the tracker stand-in served on localhost:3000 (and a foreign origin on 3001) in a network
# namespace of the case's own.
if(NOT MIVRA_BUILD_TESTS OR NOT TARGET mivra_host_gtk)
  return()
endif()
include(${CMAKE_SOURCE_DIR}/cmake/modules/stand_in_ports.cmake)

add_executable(mivra-tracker-e2e ${CMAKE_SOURCE_DIR}/tests/e2e/e2e_program.cpp)
target_compile_options(mivra-tracker-e2e PRIVATE ${MIVRA_WARNINGS})
# The online start page is given the stand-in's address, stored compressed as the others.
pkg_check_modules(E2E_BROTLI REQUIRED IMPORTED_TARGET libbrotlienc)
target_link_libraries(mivra-tracker-e2e PRIVATE mivra_shell mivra_host_gtk PkgConfig::E2E_BROTLI)
set_target_properties(mivra-tracker-e2e PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_e2e_cases local_start_flow overlay_shortcut_and_commands maximize_toggle remote_pages_refused
    frames_hear_their_events restart_then_exit_code close_to_tray_and_quit
    huge_geometry_stays_sane session_end_signals f9_with_lock_keys page_bridge_missing
    start_without_display close_without_notification_area downloads_never_replace_files
    restarts_leave_nothing exit_code_past_eight_bits)
# The permission boundary under a hostile page: boundary_cases.py.
set(_e2e_boundary_cases navigation_left_unfinished calls_during_navigation
    unload_handlers_refused kept_interface_of_navigating_child no_send_function_left
    resources_stay_with_their_document honest_frames_and_history foreign_frame_flood
    large_event_from_allowed_page script_dialog_from_foreign_frame script_dialog_answers)
# Pages that cannot be reached, web processes that end, a notification area that goes:
# recovery_cases.py.
set(_e2e_recovery_cases online_start_retry online_start_retry_as_shipped
    overlay_page_unreachable failed_link_says_so huge_failed_address killed_web_process
    crashing_page_does_not_spin tray_gone_while_hidden)
# What a cut leaves behind (downloads, restarts, the session's end): leftover_cases.py.
set(_e2e_leftover_cases restart_during_download cut_downloads_leave_nothing
    frames_download_only_after_a_click answers_cut_early_are_removed
    session_end_during_restart)
foreach(case IN LISTS _e2e_cases _e2e_boundary_cases _e2e_recovery_cases _e2e_leftover_cases)
  if(case IN_LIST _e2e_boundary_cases)
    set(_script boundary_cases.py)
  elseif(case IN_LIST _e2e_recovery_cases)
    set(_script recovery_cases.py)
  elseif(case IN_LIST _e2e_leftover_cases)
    set(_script leftover_cases.py)
  else()
    set(_script cases.py)
  endif()
  add_test(NAME e2e.${case}
           COMMAND ${Python3_EXECUTABLE} -B ${CMAKE_SOURCE_DIR}/tests/e2e/${_script} ${case})
  set_tests_properties(e2e.${case} PROPERTIES
    TIMEOUT 180
    # A desktop of its own: an X server, a window manager, a compositor, the program and its
    # web processes rendering in software.
    PROCESSORS 2
    ${MIVRA_STAND_IN_PORTS_PROPERTIES}
    LABELS e2e
    ENVIRONMENT "MIVRA_E2E_PROGRAM=$<TARGET_FILE:mivra-tracker-e2e>;MIVRA_E2E_REAL_PROGRAM=$<TARGET_FILE:mivra-tracker>;MIVRA_E2E_OUTPUT=${CMAKE_BINARY_DIR}/test-output/e2e")
endforeach()
# Twenty restarts in a row, and a second attempt of them on a fresh desktop.
set_tests_properties(e2e.restarts_leave_nothing PROPERTIES TIMEOUT 400)

# The backend's own tests on a real X server: one program, run under xvfb-run.
find_package(GTest REQUIRED)
file(GLOB _gtk_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/gtk/*_test.cpp)
add_executable(test_gtk ${_gtk_tests})
target_compile_options(test_gtk PRIVATE ${MIVRA_WARNINGS})
target_link_libraries(test_gtk PRIVATE mivra_host_gtk GTest::gtest GTest::gtest_main)
add_test(NAME gtk.backend COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:test_gtk>)
set_tests_properties(gtk.backend PROPERTIES TIMEOUT 180 LABELS desktop
                     ENVIRONMENT "NO_AT_BRIDGE=1;GDK_BACKEND=x11;XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-output/gtk/data;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-output/gtk/config;XDG_CACHE_HOME=${CMAKE_BINARY_DIR}/test-output/gtk/cache")
