# Links a runtime image holding the module com.Ostravik.Units from the jar, with the native
# access the module needs allowed by jlink's --add-options, and checks that the image lists the
# module, carries the option, and runs the demo on its own: the conversions work and the JVM
# prints no warning (JDK 22 and later warn about native access that no option allows). jlink
# refuses automatic modules, so this holds only for a real module.
# Arguments: JLINK, JAR, SCRATCH, VERSION (the module version the jar carries), DEMO_JAR,
# DEMO_CLASS, and JIMAGE when the JDK has it. The image's JVM runs with HOME in SCRATCH and no
# QIVPRODUCTCONFIG, so nothing of the developer's own configuration is read.
file(REMOVE_RECURSE "${SCRATCH}" "${SCRATCH}-home")
file(MAKE_DIRECTORY "${SCRATCH}-home/tmp")
set(ENV{HOME} "${SCRATCH}-home")
set(ENV{USERPROFILE} "${SCRATCH}-home")
set(ENV{XDG_CACHE_HOME} "${SCRATCH}-home/.cache")
unset(ENV{QIVPRODUCTCONFIG})
unset(ENV{JAVA_TOOL_OPTIONS})
unset(ENV{JDK_JAVA_OPTIONS})
# jlink reads a value that starts with "--" as its next option: the leading space keeps the
# option a value (the JVM ignores it).
set(option "--enable-native-access=com.Ostravik.Units")
execute_process(COMMAND "${JLINK}" --module-path "${JAR}" --add-modules com.Ostravik.Units
                        --add-options " ${option}" --output "${SCRATCH}"
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "jlink refuses the jar (${code}):\n${out}${err}")
endif()
execute_process(COMMAND "${SCRATCH}/bin/java" --list-modules OUTPUT_VARIABLE modules
                RESULT_VARIABLE code)
if(NOT code EQUAL 0 OR NOT modules MATCHES "(^|\n)com\\.Ostravik\\.Units@${VERSION}\n")
  message(FATAL_ERROR "the image does not hold com.Ostravik.Units:\n${modules}")
endif()
if(JIMAGE)
  execute_process(COMMAND "${JIMAGE}" extract --dir "${SCRATCH}-home/extract"
                          "--include=glob:/java.base/jdk/internal/vm/options"
                          "${SCRATCH}/lib/modules"
                  RESULT_VARIABLE code)
  set(options "")
  if(EXISTS "${SCRATCH}-home/extract/java.base/jdk/internal/vm/options")
    file(READ "${SCRATCH}-home/extract/java.base/jdk/internal/vm/options" options)
  endif()
  string(STRIP "${options}" options)
  if(NOT code EQUAL 0 OR NOT options STREQUAL option)
    message(FATAL_ERROR "the image's JVM options are '${options}', not '${option}'")
  endif()
endif()
# The demo on the class path uses the image's module (a system module, so resolved for it).
execute_process(COMMAND "${SCRATCH}/bin/java" "-Djava.io.tmpdir=${SCRATCH}-home/tmp"
                        -cp "${DEMO_JAR}" ${DEMO_CLASS}
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0 OR NOT out MATCHES "100\\.0 degC +-> +212\\.0 degF" OR err MATCHES "WARNING")
  message(FATAL_ERROR "the demo in the image (${code}):\n${out}${err}")
endif()
file(REMOVE_RECURSE "${SCRATCH}" "${SCRATCH}-home")
