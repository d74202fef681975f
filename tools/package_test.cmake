# Builds the Debian package with CPack and checks that it holds the library, the jar, the tool,
# its manual page and its shell completions. Arguments: BUILD_DIR, SCRATCH, CPACK, DPKG_DEB; with
# CONSUMER_TEST (and MVN, JAVA, CONSUMER, VERSION, SYSTEM_REPOSITORY), also builds the consumer
# Maven project against the package's /usr/share/maven-repo, unpacked into SCRATCH.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/make_package.cmake)
qiv_make_package(packages)
execute_process(COMMAND "${DPKG_DEB}" --contents ${packages} OUTPUT_VARIABLE contents
                RESULT_VARIABLE code)
execute_process(COMMAND "${DPKG_DEB}" --field ${packages} Package Version Depends
                OUTPUT_VARIABLE fields)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "dpkg-deb cannot read ${packages}")
endif()
set(expected "\\./usr/bin/qivunits\n" "\\./usr/share/man/man1/qivunits\\.1\\.gz\n"
    "\\./usr/share/doc/qivunits/copyright\n" "\\./usr/share/doc/qivunits/changelog\\.gz\n"
    "\\./usr/share/doc/qivunits/README\\.md\n"
    "\\./usr/share/bash-completion/completions/qivunits\n"
    "\\./usr/share/zsh/site-functions/_qivunits\n"
    "\\./usr/share/fish/vendor_completions\\.d/qivunits\\.fish\n")
if(EXISTS "${BUILD_DIR}/src/jni")
  list(APPEND expected "\\./usr/lib/[^\n]*jni/libqivunits\\.so\n"
       "\\./usr/lib/[^\n]*jni/libqivunits-[0-9.]+\\.so -> libqivunits\\.so\n")
endif()
if(EXISTS "${BUILD_DIR}/java/qivunits.jar")
  # The POM in Debian's Maven repository, with links up to the jar in /usr/share/java.
  set(repo "\\./usr/share/maven-repo/com/ostravik/qivunits")
  set(up "\\.\\./\\.\\./\\.\\./\\.\\./\\.\\.")
  list(APPEND expected "\\./usr/share/java/qivunits\\.jar -> qivunits-[0-9.]+\\.jar\n"
       "\\./usr/share/java/qivunits-[0-9.]+-javadoc\\.jar\n"
       "\\./usr/share/java/qivunits-[0-9.]+-sources\\.jar\n"
       "${repo}/[0-9.]+/qivunits-[0-9.]+\\.pom\n"
       "${repo}/[0-9.]+/qivunits-[0-9.]+\\.jar -> ${up}/java/qivunits-[0-9.]+\\.jar\n"
       "${repo}/debian/qivunits-debian\\.pom\n"
       "${repo}/debian/qivunits-debian\\.jar -> ${up}/java/qivunits\\.jar\n")
endif()
foreach(pattern IN LISTS expected)
  if(NOT contents MATCHES "${pattern}")
    message(FATAL_ERROR "the package lacks ${pattern}:\n${contents}")
  endif()
endforeach()
message(STATUS "${fields}${contents}")
# No maintainer scripts: the JNI directory is no ldconfig directory and nothing else needs one.
execute_process(COMMAND "${DPKG_DEB}" --info ${packages} OUTPUT_VARIABLE info)
if(info MATCHES "(preinst|postinst|prerm|postrm)")
  message(FATAL_ERROR "the package has maintainer scripts:\n${info}")
endif()
if(CONSUMER_TEST AND EXISTS "${BUILD_DIR}/java/qivunits.jar")
  execute_process(COMMAND "${DPKG_DEB}" -x ${packages} "${SCRATCH}/root" RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot unpack ${packages}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DMVN=${MVN}" "-DJAVA=${JAVA}" "-DSOURCE=${CONSUMER}"
                          "-DSCRATCH=${SCRATCH}/consumer" "-DVERSION=${VERSION}"
                          "-DSYSTEM_REPOSITORY=${SYSTEM_REPOSITORY}"
                          "-DREPOSITORY=${SCRATCH}/root/usr/share/maven-repo"
                          -P "${CONSUMER_TEST}"
                  RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "the consumer project fails against the package's Maven repository")
  endif()
endif()
