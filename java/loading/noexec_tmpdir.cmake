# Mounts a tmpfs noexec at MOUNT, runs the command after -- through RUN_CHECKED (with SCRATCH)
# and unmounts it, whatever the command did. Prints "skipped: <reason>" and succeeds where no
# mount is possible (not root, or mount refused).
#   cmake -DMOUNT=<folder> -DSCRATCH=<folder> -DRUN_CHECKED=<run_checked.cmake>
#         -P noexec_tmpdir.cmake -- <java> <arguments...>
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/QivCommandAfterSeparator.cmake)
qiv_command_after_separator(command)
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT uid STREQUAL "0")
  message("skipped: mounting a noexec tmpfs needs root (this user is ${uid})")
  return()
endif()
find_program(MOUNT_PROGRAM mount)
find_program(UMOUNT_PROGRAM umount)
if(NOT MOUNT_PROGRAM OR NOT UMOUNT_PROGRAM)
  message("skipped: no mount or umount program")
  return()
endif()
execute_process(COMMAND "${UMOUNT_PROGRAM}" "${MOUNT}" OUTPUT_QUIET ERROR_QUIET)
file(REMOVE_RECURSE "${MOUNT}")
file(MAKE_DIRECTORY "${MOUNT}")
execute_process(COMMAND "${MOUNT_PROGRAM}" -t tmpfs -o noexec,nosuid,nodev,size=16m,mode=0700
                        tmpfs "${MOUNT}"
                RESULT_VARIABLE code ERROR_VARIABLE err)
if(NOT code EQUAL 0)
  file(REMOVE_RECURSE "${MOUNT}")
  message("skipped: the system refuses a tmpfs mount (${code}): ${err}")
  return()
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" "-DSCRATCH=${SCRATCH}" -P "${RUN_CHECKED}" --
                        ${command}
                RESULT_VARIABLE status)
execute_process(COMMAND "${UMOUNT_PROGRAM}" "${MOUNT}" RESULT_VARIABLE unmounted)
file(REMOVE_RECURSE "${MOUNT}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the test failed with java.io.tmpdir on a noexec tmpfs (${status})")
endif()
if(NOT unmounted EQUAL 0)
  message(FATAL_ERROR "cannot unmount ${MOUNT}")
endif()
