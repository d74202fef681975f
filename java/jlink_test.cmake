# Links a runtime image holding the module com.Ostravik.Units from the jar and checks that the
# image lists it: jlink refuses automatic modules, so this holds only for a real module.
# Arguments: JLINK, JAR, SCRATCH.
file(REMOVE_RECURSE "${SCRATCH}")
execute_process(COMMAND "${JLINK}" --module-path "${JAR}" --add-modules com.Ostravik.Units
                        --output "${SCRATCH}"
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "jlink refuses the jar (${code}):\n${out}${err}")
endif()
execute_process(COMMAND "${SCRATCH}/bin/java" --list-modules OUTPUT_VARIABLE modules
                RESULT_VARIABLE code)
if(NOT code EQUAL 0 OR NOT modules MATCHES "(^|\n)com\\.Ostravik\\.Units(@[^\n]*)?\n")
  message(FATAL_ERROR "the image does not hold com.Ostravik.Units:\n${modules}")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
