# Builds the consumer project offline with Debian's Maven against a repository holding
# com.ostravik:qivunits, then runs it on the class path and as a named module.
#   cmake -DMVN=<mvn> -DJAVA=<java> -DSOURCE=<this folder> -DSCRATCH=<folder> -DVERSION=<version>
#         -DSYSTEM_REPOSITORY=<Debian's maven-repo> [-DREPOSITORY=<a repository with the artifact>]
#         -P consumer_test.cmake
# Maven's local repository is a scratch tree of links to SYSTEM_REPOSITORY's files (so nothing
# is written there), plus a copy of the artifact from REPOSITORY when one is given; without it
# the artifact must be in SYSTEM_REPOSITORY (the installed package). HOME, the cache and the
# temporary folder are in SCRATCH; no QIVPRODUCTCONFIG.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}/home" "${SCRATCH}/tmp" "${SCRATCH}/repo")
file(COPY "${SOURCE}/pom.xml" "${SOURCE}/src" DESTINATION "${SCRATCH}/project")
execute_process(COMMAND cp -rs "${SYSTEM_REPOSITORY}/." "${SCRATCH}/repo/" RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "cannot link ${SYSTEM_REPOSITORY} into ${SCRATCH}/repo")
endif()
set(artifact "com/ostravik/qivunits/${VERSION}")
if(REPOSITORY)
  # Copied with the files its links name (Debian's layout links the jar in /usr/share/java).
  file(REMOVE_RECURSE "${SCRATCH}/repo/com/ostravik/qivunits")
  file(MAKE_DIRECTORY "${SCRATCH}/repo/com/ostravik")
  execute_process(COMMAND cp -rL "${REPOSITORY}/com/ostravik/qivunits" "${SCRATCH}/repo/com/ostravik/"
                  RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "cannot copy com.ostravik:qivunits from ${REPOSITORY}")
  endif()
endif()
set(jar "${SCRATCH}/repo/${artifact}/qivunits-${VERSION}.jar")
if(NOT EXISTS "${jar}")
  message(FATAL_ERROR "no com.ostravik:qivunits:${VERSION} in the repository")
endif()

# The newest version of each plugin that Debian installed.
set(plugin_versions "")
foreach(plugin compiler resources)
  file(GLOB versions RELATIVE "${SYSTEM_REPOSITORY}/org/apache/maven/plugins/maven-${plugin}-plugin"
       "${SYSTEM_REPOSITORY}/org/apache/maven/plugins/maven-${plugin}-plugin/[0-9]*")
  list(SORT versions COMPARE NATURAL ORDER DESCENDING)
  list(GET versions 0 newest)
  list(APPEND plugin_versions "-D${plugin}.plugin.version=${newest}")
endforeach()

set(ENV{HOME} "${SCRATCH}/home")
set(ENV{XDG_CACHE_HOME} "${SCRATCH}/home/.cache")
unset(ENV{QIVPRODUCTCONFIG})
# Maven's own JVM, not the developer's options; first-tier compiling only, as the other tests'
# JVMs (a build this short never repays the optimising compiler).
set(ENV{MAVEN_OPTS} "-XX:TieredStopAtLevel=1")
execute_process(COMMAND "${MVN}" -o -q -B "-Dmaven.repo.local=${SCRATCH}/repo"
                        "-Dqivunits.version=${VERSION}" ${plugin_versions} compile
                WORKING_DIRECTORY "${SCRATCH}/project"
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "mvn -o compile failed (${code}):\n${out}${err}")
endif()

set(classes "${SCRATCH}/project/target/classes")
foreach(way "class path" "module path")
  if(way STREQUAL "class path")
    set(arguments --enable-native-access=ALL-UNNAMED -cp "${classes}:${jar}"
                  com.ostravik.consumer.Convert)
    set(expected "212.0 unnamed module")
  else()
    set(arguments --enable-native-access=com.Ostravik.Units -p "${classes}:${jar}"
                  -m com.ostravik.consumer/com.ostravik.consumer.Convert)
    set(expected "212.0 module com.Ostravik.Units")
  endif()
  execute_process(COMMAND "${JAVA}" "-Djava.io.tmpdir=${SCRATCH}/tmp" ${arguments}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 0 OR NOT out MATCHES "^${expected}")
    message(FATAL_ERROR "the consumer on the ${way} (${code}):\n${out}${err}")
  endif()
  message(STATUS "${way}: ${out}")
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
