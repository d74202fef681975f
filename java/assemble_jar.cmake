# Assembles the jar of com.Ostravik.Units: the compiled classes (with module-info), the manifest,
# and a copy of the native library for each platform whose build is at hand, at
# com/Ostravik/Units/native/<platform>/<file>, where the class's loader looks for it.
#   cmake -DJAR=<jar tool> -DCLASSES=<jar of the classes> -DMANIFEST=<file> -DOUTPUT=<jar>
#         -DLIBRARIES=<platform>=<file>|... -DSTAGE=<scratch directory> [-DSTRIP=<strip>]
#         [-DSTRIPS=<platform>=<strip>|...] -DVERSION=<version> [-DPOM=<pom.xml>]
#         [-DGROUP=<groupId> -DARTIFACT=<artifactId>] -P assemble_jar.cmake
# A library file that does not exist (a cross build not made) is left out. With STRIP, each copy is
# stripped of what loading does not need (binutils' strip reads ELF and PE alike); STRIPS names
# a platform's own strip where the host's cannot read its objects (ARM64 ELF).
# com/Ostravik/Units/native/index.properties tells the loader the version, the platforms carried
# and the SHA-256 of each copy (checked before a copy is loaded). With POM, the jar carries it and
# its pom.properties at META-INF/maven/<group>/<artifact>/, as a Maven build's jar does. The jar
# is given VERSION as its module version.
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}")
file(ARCHIVE_EXTRACT INPUT "${CLASSES}" DESTINATION "${STAGE}")
file(REMOVE_RECURSE "${STAGE}/META-INF")
string(REPLACE "|" ";" LIBRARIES "${LIBRARIES}")
string(REPLACE "|" ";" STRIPS "${STRIPS}")
set(platforms "")
set(hashes "")
foreach(entry IN LISTS LIBRARIES)
  string(REGEX MATCH "^([^=]+)=(.*)$" matched "${entry}")
  set(platform "${CMAKE_MATCH_1}")
  set(library "${CMAKE_MATCH_2}")
  if(NOT EXISTS "${library}")
    continue()
  endif()
  set(directory "${STAGE}/com/Ostravik/Units/native/${platform}")
  get_filename_component(name "${library}" NAME)
  file(MAKE_DIRECTORY "${directory}")
  set(copy "${directory}/${name}")
  set(strip "${STRIP}")
  foreach(own IN LISTS STRIPS)
    if(own MATCHES "^${platform}=(.+)$")
      set(strip "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(strip)
    execute_process(COMMAND "${strip}" --strip-unneeded -o "${copy}" "${library}"
                    RESULT_VARIABLE code ERROR_VARIABLE err)
    if(NOT code EQUAL 0)
      message(WARNING "${strip} cannot strip ${library}; the jar carries it as it is: ${err}")
      file(COPY_FILE "${library}" "${copy}")
    endif()
  else()
    file(COPY_FILE "${library}" "${copy}")
  endif()
  file(SHA256 "${copy}" hash)
  list(APPEND platforms "${platform}")
  string(APPEND hashes "${platform}.sha256=${hash}\n")
endforeach()
file(MAKE_DIRECTORY "${STAGE}/com/Ostravik/Units/native")
list(JOIN platforms " " platforms)
file(WRITE "${STAGE}/com/Ostravik/Units/native/index.properties"
     "# The native libraries this jar carries.\nversion=${VERSION}\nplatforms=${platforms}\n${hashes}")
if(POM)
  set(maven "${STAGE}/META-INF/maven/${GROUP}/${ARTIFACT}")
  file(MAKE_DIRECTORY "${maven}")
  file(COPY_FILE "${POM}" "${maven}/pom.xml")
  file(WRITE "${maven}/pom.properties"
       "artifactId=${ARTIFACT}\ngroupId=${GROUP}\nversion=${VERSION}\n")
endif()
file(REMOVE "${OUTPUT}")
execute_process(COMMAND "${JAR}" --create --file "${OUTPUT}" --manifest "${MANIFEST}"
                        --module-version "${VERSION}" -C "${STAGE}" .
                RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "jar failed (${code}) for ${OUTPUT}")
endif()
