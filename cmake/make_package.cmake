# Included by the package checks (cmake -P scripts): qiv_make_package(<out-var>) builds the
# Debian packages of BUILD_DIR with CPACK into a fresh SCRATCH folder and sets <out-var> to the
# list of package files (one per component); any failure, or no package at all, stops the script.
function(qiv_make_package out)
  file(REMOVE_RECURSE "${SCRATCH}")
  file(MAKE_DIRECTORY "${SCRATCH}")
  execute_process(COMMAND "${CPACK}" -G DEB -B "${SCRATCH}" --config "${BUILD_DIR}/CPackConfig.cmake"
                  RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "cpack failed (${code}):\n${output}\n${errors}")
  endif()
  file(GLOB packages "${SCRATCH}/*.deb")
  if(NOT packages)
    message(FATAL_ERROR "cpack made no package:\n${output}")
  endif()
  set(${out} "${packages}" PARENT_SCOPE)
endfunction()
