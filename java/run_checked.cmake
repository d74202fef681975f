# Runs a JVM command and fails when it fails or when its output holds a JNI check warning
# (-Xcheck:jni reports misuse in lines with "WARNING", and aborts with "FATAL ERROR").
#   cmake [-DSCRATCH=<folder>] [-DPRODUCT_CONFIG=scratch|none] -P run_checked.cmake -- <java> <args...>
# With SCRATCH, the command runs in an environment of its own, so nothing of the developer's
# machine changes a result: SCRATCH is made afresh (and removed afterwards) and holds the
# command's HOME (SCRATCH/home), USERPROFILE (SCRATCH/profile), XDG_CACHE_HOME (SCRATCH/cache)
# and working directory (SCRATCH/cwd); QIVPRODUCTCONFIG is an empty SCRATCH/cfg with
# PRODUCT_CONFIG=scratch, and unset with none (the default); QIV_ROOT, QIVPRODUCTDIR and
# LOCALAPPDATA are unset.
# The warnings a JDK 22 or later prints for native access not enabled (restricted methods) are no
# JNI check warnings: they are told apart and shown, never failed on.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/QivCommandAfterSeparator.cmake)
qiv_command_after_separator(command)
if(NOT command)
  message(FATAL_ERROR "run_checked: no command after --")
endif()

set(working_directory "")
if(SCRATCH)
  file(REMOVE_RECURSE "${SCRATCH}")
  file(MAKE_DIRECTORY "${SCRATCH}/home" "${SCRATCH}/profile" "${SCRATCH}/cache" "${SCRATCH}/cwd")
  set(ENV{HOME} "${SCRATCH}/home")
  set(ENV{USERPROFILE} "${SCRATCH}/profile")
  set(ENV{XDG_CACHE_HOME} "${SCRATCH}/cache")
  set(working_directory WORKING_DIRECTORY "${SCRATCH}/cwd")
  if(PRODUCT_CONFIG STREQUAL "scratch")
    file(MAKE_DIRECTORY "${SCRATCH}/cfg")
    set(ENV{QIVPRODUCTCONFIG} "${SCRATCH}/cfg")
  elseif(NOT PRODUCT_CONFIG OR PRODUCT_CONFIG STREQUAL "none")
    unset(ENV{QIVPRODUCTCONFIG})
  else()
    message(FATAL_ERROR "run_checked: PRODUCT_CONFIG is scratch or none, not ${PRODUCT_CONFIG}")
  endif()
  unset(ENV{QIV_ROOT})
  unset(ENV{QIVPRODUCTDIR})
  unset(ENV{LOCALAPPDATA})
endif()

execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE output
                ERROR_VARIABLE output ${working_directory})
if(SCRATCH)
  file(REMOVE_RECURSE "${SCRATCH}")
endif()
message("${output}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "run_checked: the command failed (${status})")
endif()
# (A semicolon would split CMake's list of lines.)
string(REPLACE ";" "," scanned "${output}")
string(REGEX MATCHALL "[^\n]*(WARNING|FATAL ERROR)[^\n]*" warnings "${scanned}")
# The lines of the JDK's native-access warning, as JDK 22 to 25 word them.
set(native_access
    "^WARNING: (A restricted method in [^ ]+ has been called"
    "|[^ ]+::[^ ]+ has been called by "
    "|Use --enable-native-access="
    "|Restricted methods will be blocked in a future release)")
string(JOIN "" native_access ${native_access})
set(jni_warnings "")
set(native_access_warnings "")
foreach(line IN LISTS warnings)
  if(line MATCHES "${native_access}")
    list(APPEND native_access_warnings "${line}")
  else()
    list(APPEND jni_warnings "${line}")
  endif()
endforeach()
if(native_access_warnings)
  list(JOIN native_access_warnings "\n" native_access_warnings)
  message("run_checked: native-access warnings (not JNI check warnings):\n${native_access_warnings}")
endif()
if(jni_warnings)
  list(JOIN jni_warnings "\n" jni_warnings)
  message(FATAL_ERROR "run_checked: JNI check warnings:\n${jni_warnings}")
endif()
