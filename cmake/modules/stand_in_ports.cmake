# The desktop tests and the benchmark's tiny run serve their stand-ins of the tracker on ports
# 3000 and 3001, each run in a network namespace of its own (tests/e2e/harness.py), so that they
# run side by side and leave this machine's own ports alone. Where no namespace can be made they
# fall back to the machine's ports and take turns through a lock file; ctest then runs them one
# at a time as well, so that none spends its time-out waiting for that lock.
include_guard(GLOBAL)

set(MIVRA_STAND_IN_PORTS_PROPERTIES "")
execute_process(COMMAND unshare -n true RESULT_VARIABLE _mivra_unshare OUTPUT_QUIET ERROR_QUIET)
if(NOT _mivra_unshare EQUAL 0)
  execute_process(COMMAND unshare -rn true RESULT_VARIABLE _mivra_unshare OUTPUT_QUIET
                  ERROR_QUIET)
endif()
if(NOT _mivra_unshare EQUAL 0)
  message(STATUS "No network namespace can be made here: the desktop tests use ports 3000 and "
                 "3001 of this machine and run one at a time")
  set(MIVRA_STAND_IN_PORTS_PROPERTIES RESOURCE_LOCK localhost_3000)
endif()
