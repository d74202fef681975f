# Installs the build into a temporary prefix and uses what was installed: the tool stores a
# preferred unit, and, when JAVA and DEMO_JAR are given, the demo's Java class runs against the
# installed library and jar and must convert into that unit. Every install rule names its
# component (the Debian package that holds the file): the component CMake gives a rule without
# one ("Unspecified") installs nothing.
# Arguments: BUILD_DIR, SCRATCH, and optionally JAVA, DEMO_JAR, DEMO_CLASS.

function(run)
  cmake_parse_arguments(ARG "" "OUTPUT" "COMMAND" ${ARGN})
  execute_process(COMMAND ${ARG_COMMAND} RESULT_VARIABLE code OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "failed (${code}): ${ARG_COMMAND}\n${out}\n${err}")
  endif()
  if(ARG_OUTPUT)
    set(${ARG_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

function(expect_one variable pattern)
  file(GLOB_RECURSE found LIST_DIRECTORIES false "${SCRATCH}/prefix/${pattern}")
  list(LENGTH found count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one installed ${pattern}, found: ${found}")
  endif()
  set(${variable} "${found}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}/home" "${SCRATCH}/cfg")
run(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${SCRATCH}/prefix")

run(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --component Unspecified
            --prefix "${SCRATCH}/unspecified")
file(GLOB_RECURSE unpackaged LIST_DIRECTORIES false RELATIVE "${SCRATCH}/unspecified"
     "${SCRATCH}/unspecified/*")
if(unpackaged)
  message(FATAL_ERROR "installed by a rule without a COMPONENT, so in no package: ${unpackaged}")
endif()

expect_one(tool "bin/qivunits")
expect_one(manual "share/man/man1/qivunits.1*")
expect_one(bash_completion "share/bash-completion/completions/qivunits")
expect_one(zsh_completion "share/zsh/vendor-completions/_qivunits")
expect_one(fish_completion "share/fish/vendor_completions.d/qivunits.fish")
run(COMMAND "${tool}" --version OUTPUT version)
if(NOT version MATCHES "^qivunits [0-9]")
  message(FATAL_ERROR "unexpected version line: ${version}")
endif()

# The installed tool stores a preference in a scratch product configuration directory.
set(ENV{HOME} "${SCRATCH}/home")
set(ENV{QIVPRODUCTCONFIG} "${SCRATCH}/cfg")
run(COMMAND "${tool}" prefer LENGTH mm OUTPUT stored)
if(NOT stored MATCHES "LENGTH: mm \\(position 2\\) stored in")
  message(FATAL_ERROR "prefer did not store: ${stored}")
endif()

if(NOT JAVA OR NOT DEMO_JAR)
  message(STATUS "no Java in this build: the installed library and jar are not run")
  return()
endif()
expect_one(library "lib*/libqivunits.so")
expect_one(jar "share/java/qivunits.jar")
get_filename_component(library_dir "${library}" DIRECTORY)
run(COMMAND "${JAVA}" -Xcheck:jni "-Djava.library.path=${library_dir}"
            -cp "${jar}:${DEMO_JAR}" ${DEMO_CLASS}
    OUTPUT demo)
# 1.5 m into the preferred length unit, which the tool has just made millimetres.
if(NOT demo MATCHES "LENGTH +1\\.5 +m +-> +1500\\.0 mm")
  message(FATAL_ERROR "the demo did not convert into the stored unit:\n${demo}")
endif()
if(demo MATCHES "WARNING")
  message(FATAL_ERROR "JNI check warning:\n${demo}")
endif()
message(STATUS "installed library, jar and tool work together")
