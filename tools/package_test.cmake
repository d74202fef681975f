# Builds the Debian packages with CPack and checks them: exactly the packages PACKAGES names, each
# file in a place its package may hold, no file in two packages, each package with its copyright
# file and changelog, the relations between them, no maintainer scripts. Then uses them: as root
# (with DPKG), and when none of them is installed and none of their files exists, installs them
# with dpkg, runs the installed tool, builds the consumer Maven project against
# /usr/share/maven-repo, purges them and checks that nothing of them is left; otherwise unpacks
# them with dpkg-deb -x into SCRATCH and builds the consumer project against that tree.
# Arguments: BUILD_DIR, SCRATCH, CPACK, DPKG_DEB, PACKAGES (names, comma-separated), optionally
# DPKG, DPKG_QUERY; with CONSUMER_TEST (and MVN, JAVA, CONSUMER, VERSION, SYSTEM_REPOSITORY), the
# consumer project.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/make_package.cmake)
qiv_make_package(files)
string(REPLACE "," ";" expected_packages "${PACKAGES}")

# The places each package may hold (regular expressions on paths without the leading "./"), and
# the files it must hold. The tool's place has room for its shell completions.
set(version "[0-9][0-9.]*")
set(repo "usr/share/maven-repo/com/ostravik/qivunits")
set(up "\\.\\./\\.\\./\\.\\./\\.\\./\\.\\./java")
set(places_libqivunits-java
    "usr/share/java/qivunits(-${version}(-sources)?)?\\.jar"
    "${repo}/(${version}/qivunits-${version}(-sources)?|debian/qivunits-debian)\\.(pom|jar)"
    "usr/share/doc/libqivunits-java/(README\\.md|copyright|changelog\\.gz)")
set(must_libqivunits-java
    "usr/share/java/qivunits-${version}\\.jar"
    "usr/share/java/qivunits\\.jar -> qivunits-${version}\\.jar"
    "usr/share/java/qivunits-${version}-sources\\.jar"
    "${repo}/${version}/qivunits-${version}\\.pom"
    "${repo}/${version}/qivunits-${version}\\.jar -> ${up}/qivunits-${version}\\.jar"
    "${repo}/debian/qivunits-debian\\.pom"
    "${repo}/debian/qivunits-debian\\.jar -> ${up}/qivunits\\.jar")
set(places_libqivunits-jni "usr/lib/[^/]+/jni/libqivunits(-${version})?\\.so"
    "usr/share/doc/libqivunits-jni/(copyright|changelog\\.gz)")
set(must_libqivunits-jni "usr/lib/[^/]+/jni/libqivunits\\.so"
    "usr/lib/[^/]+/jni/libqivunits-${version}\\.so -> libqivunits\\.so")
set(places_libqivunits-java-doc "usr/share/doc/libqivunits-java/api/.+"
    "usr/share/java/qivunits-${version}-javadoc\\.jar"
    "${repo}/${version}/qivunits-${version}-javadoc\\.jar" "usr/share/doc-base/libqivunits-java-doc"
    "usr/share/doc/libqivunits-java-doc/(copyright|changelog\\.gz)")
set(must_libqivunits-java-doc "usr/share/doc/libqivunits-java/api/index\\.html"
    "usr/share/doc/libqivunits-java/api/com\\.Ostravik\\.Units/com/Ostravik/Units/baseUnit\\.html"
    "usr/share/java/qivunits-${version}-javadoc\\.jar"
    "${repo}/${version}/qivunits-${version}-javadoc\\.jar -> ${up}/qivunits-${version}-javadoc\\.jar")
set(places_qivunits "usr/bin/qivunits" "usr/share/man/man1/qivunits\\.1(\\.gz)?"
    "usr/share/bash-completion/completions/.+" "usr/share/zsh/vendor-completions/.+"
    "usr/share/fish/vendor_completions\\.d/.+" "usr/share/doc/qivunits/(copyright|changelog\\.gz)")
set(must_qivunits "usr/bin/qivunits" "usr/share/man/man1/qivunits\\.1\\.gz"
    "usr/share/bash-completion/completions/qivunits" "usr/share/zsh/vendor-completions/_qivunits"
    "usr/share/fish/vendor_completions\\.d/qivunits\\.fish")
set(all_libqivunits-java ON)
set(all_libqivunits-java-doc ON)

set(packages "")
set(paths "")
foreach(file IN LISTS files)
  execute_process(COMMAND "${DPKG_DEB}" --show --showformat "\${Package}\n\${Architecture}\n"
                          ${file}
                  OUTPUT_VARIABLE fields RESULT_VARIABLE code OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND "${DPKG_DEB}" --contents ${file} OUTPUT_VARIABLE contents
                  RESULT_VARIABLE code2)
  if(NOT code EQUAL 0 OR NOT code2 EQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot read ${file}")
  endif()
  string(REPLACE "\n" ";" fields "${fields}")
  list(GET fields 0 name)
  list(GET fields 1 arch)
  if(NOT name IN_LIST expected_packages)
    message(FATAL_ERROR "an unexpected package ${name} (${file}); expected: ${expected_packages}")
  endif()
  list(APPEND packages ${name})
  set(file_${name} ${file})
  if(all_${name} AND NOT arch STREQUAL "all")
    message(FATAL_ERROR "${name} is for ${arch}, not for all architectures")
  elseif(NOT all_${name} AND arch STREQUAL "all")
    message(FATAL_ERROR "${name} holds native code but is for all architectures")
  endif()
  # Each line: "<mode> <owner> <size> <date> <time> ./<path>[ -> <target>]".
  string(REGEX REPLACE "[^\n]* \\./" "" listing "${contents}")
  string(REGEX REPLACE "\n$" "" listing "${listing}")
  string(REPLACE "\n" ";" listing "${listing}")
  set(entries_${name} "")
  set(dirs_${name} "")
  foreach(entry IN LISTS listing)
    string(REGEX REPLACE " -> .*" "" path "${entry}")
    if(path STREQUAL "")
      continue()
    elseif(path MATCHES "/$")
      list(APPEND dirs_${name} "${path}")
      continue()
    endif()
    set(placed OFF)
    foreach(place IN LISTS places_${name})
      if(path MATCHES "^(${place})$")
        set(placed ON)
      endif()
    endforeach()
    if(NOT placed)
      message(FATAL_ERROR "${name} holds ${path}, which is no place of its")
    endif()
    if(path IN_LIST paths)
      message(FATAL_ERROR "${path} is in two packages (${name} and an earlier one)")
    endif()
    list(APPEND paths "${path}")
    list(APPEND entries_${name} "${entry}")
  endforeach()
  list(APPEND must_${name} "usr/share/doc/${name}/copyright" "usr/share/doc/${name}/changelog\\.gz")
  string(REPLACE ";" "\n" entries "${entries_${name}}")
  foreach(pattern IN LISTS must_${name})
    if(NOT entries MATCHES "(^|\n)${pattern}(\n|$)")
      message(FATAL_ERROR "${name} lacks ${pattern}:\n${contents}")
    endif()
  endforeach()
  # No maintainer scripts: the JNI directory is no ldconfig directory and nothing else needs one.
  execute_process(COMMAND "${DPKG_DEB}" --info ${file} OUTPUT_VARIABLE info)
  if(info MATCHES "(preinst|postinst|prerm|postrm)")
    message(FATAL_ERROR "${name} has maintainer scripts:\n${info}")
  endif()
  list(LENGTH entries_${name} count)
  message(STATUS "${name} (${arch}): ${count} files\n${entries}")
endforeach()
foreach(name IN LISTS expected_packages)
  if(NOT name IN_LIST packages)
    message(FATAL_ERROR "no package ${name} among ${files}")
  endif()
endforeach()

# The jar of a version loads the system's JNI library of that version only: the Java package
# asks for exactly its own version of libqivunits-jni.
if(file_libqivunits-java AND file_libqivunits-jni)
  execute_process(COMMAND "${DPKG_DEB}" --field ${file_libqivunits-java} Version Depends Recommends
                  OUTPUT_VARIABLE relations)
  string(REGEX MATCH "Version: ([^\n]+)" unused "${relations}")
  set(own "${CMAKE_MATCH_1}")
  string(REPLACE "." "\\." own_pattern "${own}")
  if(NOT relations MATCHES "(Depends|Recommends): ([^\n]*, )?libqivunits-jni \\(= ${own_pattern}\\)")
    message(FATAL_ERROR "libqivunits-java does not ask for libqivunits-jni (= ${own}):\n${relations}")
  endif()
endif()

# Runs the consumer project against REPOSITORY (a tree holding /usr/share/maven-repo's layout,
# empty for the system's own); sets <out-var> to an error message, empty when it passes.
function(run_consumer out repository)
  set(${out} "" PARENT_SCOPE)
  if(NOT CONSUMER_TEST OR NOT file_libqivunits-java)
    message(STATUS "no consumer project in this build: not built against the packages")
    return()
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DMVN=${MVN}" "-DJAVA=${JAVA}" "-DSOURCE=${CONSUMER}"
                          "-DSCRATCH=${SCRATCH}/consumer" "-DVERSION=${VERSION}"
                          "-DSYSTEM_REPOSITORY=${SYSTEM_REPOSITORY}" "-DREPOSITORY=${repository}"
                          -P "${CONSUMER_TEST}"
                  RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    set(${out} "the consumer project fails against the packages' Maven repository" PARENT_SCOPE)
  endif()
endfunction()

# Whether this run may install the packages: root, dpkg at hand, none of them installed (a real
# installation is left alone) and none of their files present (nothing of the machine's is
# overwritten and then purged).
set(install_refusal "")
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT uid STREQUAL "0")
  set(install_refusal "not running as root")
elseif(NOT DPKG OR NOT DPKG_QUERY)
  set(install_refusal "dpkg is not installed")
else()
  foreach(name IN LISTS packages)
    execute_process(COMMAND "${DPKG_QUERY}" --show --showformat "\${db:Status-Status}" ${name}
                    OUTPUT_VARIABLE status ERROR_QUIET)
    if(status AND NOT status STREQUAL "not-installed")
      set(install_refusal "${name} is already known to dpkg (${status})")
    endif()
  endforeach()
  foreach(path IN LISTS paths)
    if(EXISTS "/${path}" OR IS_SYMLINK "/${path}")
      set(install_refusal "/${path} exists already")
    endif()
  endforeach()
endif()

if(install_refusal)
  message(STATUS "${install_refusal}: the packages are unpacked with dpkg-deb -x, not installed")
  foreach(name IN LISTS packages)
    execute_process(COMMAND "${DPKG_DEB}" -x ${file_${name}} "${SCRATCH}/root" RESULT_VARIABLE code)
    if(NOT code EQUAL 0)
      message(FATAL_ERROR "dpkg-deb cannot unpack ${file_${name}}")
    endif()
  endforeach()
  run_consumer(failure "${SCRATCH}/root/usr/share/maven-repo")
  if(failure)
    message(FATAL_ERROR "${failure}")
  endif()
  return()
endif()

# The folders the packages would leave behind if the purge forgot one.
set(new_dirs "")
foreach(name IN LISTS packages)
  foreach(dir IN LISTS dirs_${name})
    if(NOT IS_DIRECTORY "/${dir}")
      list(APPEND new_dirs "${dir}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES new_dirs)
set(debs "")
foreach(name IN LISTS packages)
  list(APPEND debs ${file_${name}})
endforeach()
message(STATUS "installing ${packages} with dpkg")
execute_process(COMMAND "${DPKG}" --install ${debs} RESULT_VARIABLE code OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
set(failure "")
if(NOT code EQUAL 0)
  set(failure "dpkg cannot install the packages (${code}):\n${out}${err}")
else()
  foreach(name IN LISTS packages)
    execute_process(COMMAND "${DPKG_QUERY}" --show --showformat "\${db:Status-Status}" ${name}
                    OUTPUT_VARIABLE status)
    if(NOT status STREQUAL "installed")
      set(failure "${name} is ${status} after dpkg --install")
    endif()
  endforeach()
endif()
if(NOT failure AND "qivunits" IN_LIST packages)
  execute_process(COMMAND /usr/bin/qivunits --version RESULT_VARIABLE code OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT code EQUAL 0 OR NOT out MATCHES "^qivunits [0-9]")
    set(failure "the installed tool fails (${code}): ${out}${err}")
  endif()
endif()
if(NOT failure)
  run_consumer(failure "")
endif()

# Purged whatever happened above, and checked: dpkg knows none of them, and none of their files
# and none of the folders they brought is left.
execute_process(COMMAND "${DPKG}" --purge ${packages} RESULT_VARIABLE code OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "${failure}\ndpkg cannot purge the packages (${code}):\n${out}${err}")
endif()
if(failure)
  message(FATAL_ERROR "${failure}")
endif()
foreach(name IN LISTS packages)
  execute_process(COMMAND "${DPKG_QUERY}" --show --showformat "\${db:Status-Status}" ${name}
                  OUTPUT_VARIABLE status ERROR_QUIET)
  if(status AND NOT status STREQUAL "not-installed")
    message(FATAL_ERROR "${name} is ${status} after dpkg --purge")
  endif()
endforeach()
foreach(path IN LISTS paths new_dirs)
  if(EXISTS "/${path}" OR IS_SYMLINK "/${path}")
    message(FATAL_ERROR "/${path} is left after dpkg --purge")
  endif()
endforeach()
message(STATUS "installed, used and purged: ${packages}")
