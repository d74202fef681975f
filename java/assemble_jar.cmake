# Assembles the jar of com.Ostravik.Units: the compiled classes (with module-info), the manifest,
# and a copy of the native library for each platform whose build is at hand, at
# com/Ostravik/Units/native/<platform>/<file>, where the class's loader looks for it.
#   cmake -DJAR=<jar tool> -DCLASSES=<jar of the classes> -DMANIFEST=<file> -DOUTPUT=<jar>
#         -DLIBRARIES=<platform>=<file>|... -DSTAGE=<scratch directory> [-DSTRIP=<strip>]
#         -P assemble_jar.cmake
# A library file that does not exist (a cross build not made) is left out. With STRIP, the copy of
# the host's library (the first entry) is stripped of its debugging information.
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}")
file(ARCHIVE_EXTRACT INPUT "${CLASSES}" DESTINATION "${STAGE}")
file(REMOVE_RECURSE "${STAGE}/META-INF")
string(REPLACE "|" ";" LIBRARIES "${LIBRARIES}")
foreach(entry IN LISTS LIBRARIES)
  string(REGEX MATCH "^([^=]+)=(.*)$" matched "${entry}")
  set(platform "${CMAKE_MATCH_1}")
  set(library "${CMAKE_MATCH_2}")
  if(NOT EXISTS "${library}")
    continue()
  endif()
  set(directory "${STAGE}/com/Ostravik/Units/native/${platform}")
  file(COPY "${library}" DESTINATION "${directory}")
  if(STRIP AND NOT stripped)
    get_filename_component(name "${library}" NAME)
    execute_process(COMMAND "${STRIP}" --strip-unneeded "${directory}/${name}" RESULT_VARIABLE code)
    if(NOT code EQUAL 0)
      message(FATAL_ERROR "strip failed (${code}) for ${library}")
    endif()
  endif()
  set(stripped TRUE)
endforeach()
file(REMOVE "${OUTPUT}")
execute_process(COMMAND "${JAR}" --create --file "${OUTPUT}" --manifest "${MANIFEST}" -C "${STAGE}" .
                RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "jar failed (${code}) for ${OUTPUT}")
endif()
