# Builds the Debian packages with CPack and runs lintian on all of them at once (so it sees them
# as the binaries of one source): any error or warning on any package fails.
# With HARDENED true, lintian's hardening notes (information level) fail it too.
# Arguments: BUILD_DIR, SCRATCH, CPACK, LINTIAN (empty when lintian is not installed), HARDENED.
if(NOT LINTIAN)
  message("lintian is not installed: the package is not checked")
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/make_package.cmake)
qiv_make_package(packages)
# lintian leaves some of its own temporary files behind: they go to a folder of the scratch
# folder (in the build tree, with the package), removed when lintian is done.
file(MAKE_DIRECTORY "${SCRATCH}/tmp")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "TMPDIR=${SCRATCH}/tmp"
                        "${LINTIAN}" --fail-on error,warning --display-info --tag-display-limit 0
                        ${packages}
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE "${SCRATCH}/tmp")
message("${out}${err}")
if(NOT code EQUAL 0)
  message(FATAL_ERROR "lintian reports errors or warnings (${code}) on ${packages}")
endif()
if(HARDENED AND out MATCHES "hardening-[a-z-]+")
  message(FATAL_ERROR "the hardened build lacks ${CMAKE_MATCH_0} in ${packages}")
endif()
