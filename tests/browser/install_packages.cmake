# Installs the npm packages of the page tests into DEPS/node_modules (cmake -DNPM=... -DDEPS=...
# -P install_packages.cmake), once for each lock file: while DEPS/package-lock.json is the one
# of the last install, the installed packages are used as they are and the registry is not
# asked. A new install is made beside the old one and takes its place only once it is
# complete, so that where the registry cannot be reached the installed packages are still
# there to be used.
file(SHA256 ${DEPS}/package-lock.json lock)
set(installed ${DEPS}/node_modules)
set(stamp ${installed}/.installed-from-lock-file)
set(installed_lock "")
if(EXISTS ${stamp})
  file(READ ${stamp} installed_lock)
endif()
if(installed_lock STREQUAL lock)
  message("The packages installed for this lock file are used (the registry is not asked).")
  return()
endif()

set(staging ${DEPS}/staging)
file(REMOVE_RECURSE ${staging})
file(COPY ${DEPS}/package.json ${DEPS}/package-lock.json DESTINATION ${staging})
# From npm's own cache first: a new build tree on a machine that has the packages needs no
# registry.
execute_process(COMMAND ${NPM} ci --prefer-offline --no-audit --no-fund --loglevel=error
                WORKING_DIRECTORY ${staging} RESULT_VARIABLE status)
if(status EQUAL 0)
  file(WRITE ${staging}/node_modules/.installed-from-lock-file ${lock})
  file(REMOVE_RECURSE ${installed})
  file(RENAME ${staging}/node_modules ${installed})
endif()
file(REMOVE_RECURSE ${staging})
if(status EQUAL 0)
  message("The packages of the lock file are installed.")
elseif(EXISTS ${stamp})
  message("npm could not install the packages of the lock file (is the registry out of "
          "reach?): the packages installed for an earlier lock file are used.")
else()
  message(FATAL_ERROR "npm could not install the packages of the lock file, and none are "
                      "installed (the registry must be reachable once).")
endif()
