# Run with cmake -P: configures a scratch build with each host setting empty in turn and
# expects the configure step to fail with a message that names the setting.
foreach(setting MIVRA_HOSTING_DOMAIN MIVRA_ONLINE_HOST MIVRA_SECOND_ONLINE_HOST)
  set(dir "${SCRATCH}/${setting}")
  file(REMOVE_RECURSE "${dir}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${dir}" "-D${setting}=" -DMIVRA_BUILD_GTK=OFF
            -DMIVRA_BUILD_TESTS=OFF -DMIVRA_BUILD_BENCH=OFF
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0)
    message(FATAL_ERROR "configure with an empty ${setting} succeeded")
  endif()
  if(NOT err MATCHES "${setting} is empty")
    message(FATAL_ERROR "configure with an empty ${setting} failed without naming it:\n${err}")
  endif()
  file(REMOVE_RECURSE "${dir}")
endforeach()
