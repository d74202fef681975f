# The Debian package of the project (cpack -G DEB): the JNI library, the jar of the Java class
# with its javadoc and sources jars, the qivunits tool and its manual page, as the install rules
# place them, and the package's documentation: README, copyright and changelog in
# share/doc/qivunits. The package has no maintainer scripts (the JNI directory is no ldconfig
# directory). lintian, when installed, checks the package (test qivunits_lintian).
include(GNUInstallDirs)

set(QIV_PACKAGE_MAINTAINER "qivunits maintainers <maintainers@qivunits.invalid>" CACHE STRING
    "Maintainer of the Debian package: a name and an address in angle brackets")
set(QIV_COPYRIGHT_HOLDER "qivunits maintainers" CACHE STRING "Holder of the copyright")
set(QIV_COPYRIGHT_YEARS "2026" CACHE STRING "Years of the copyright")
set(QIV_LICENSE_NAME "qivunits" CACHE STRING "Short name of the licence in the copyright file")
set(QIV_LICENSE_TEXT " The terms of use are those the copyright holder grants." CACHE STRING
    "Text of the licence, each line indented by one space")
set(QIV_CHANGELOG_DATE "Wed, 23 Dec 2026 00:00:00 +0000" CACHE STRING
    "Date of the changelog entry of this version (RFC 5322)")

# The package's folders are 0755 whatever the packager's umask (Debian's rule for directories).
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_NAME qivunits)
set(CPACK_PACKAGE_VENDOR "qivunits maintainers")
set(CPACK_PACKAGE_CONTACT "${QIV_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QIV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Unit catalogue and conversions for the Java class com.Ostravik.Units.baseUnit")
# Lines of at most 80 characters, as Debian's control files want them.
set(CPACK_PACKAGE_DESCRIPTION
    "The native library behind com.Ostravik.Units.baseUnit: 70 quantity classes,
exact conversions, and the user's preferred units from the product family's
configuration files. It serves that Java class only. With it come the modular
jar of the class (with javadoc and sources jars) and the qivunits tool for the
people who administer those configuration files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# Depends from the shared libraries the installed files use, when dpkg-shlibdeps is at hand.
find_program(QIV_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QIV_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "default-jre-headless | java-runtime-headless")
set(CPACK_GENERATOR DEB)

# The documentation directory: the README, the copyright file and the changelog, compressed with
# the maximum compression and no time stamp as Debian keeps it.
set(qiv_debian_dir ${PROJECT_BINARY_DIR}/debian)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${qiv_debian_dir}/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${qiv_debian_dir}/changelog @ONLY)
find_program(QIV_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${qiv_debian_dir}/changelog.gz
  COMMAND ${QIV_GZIP} -9nkf ${qiv_debian_dir}/changelog
  DEPENDS ${qiv_debian_dir}/changelog
  VERBATIM)
add_custom_target(qiv_debian_changelog ALL DEPENDS ${qiv_debian_dir}/changelog.gz)
# Beside the JNI library, its versioned name (a link): the jar of this version loads the system's
# copy by it when the library is not on java.library.path (a JDK other than Debian's).
if(TARGET qivunits AND NOT WIN32)
  set(qiv_jni_link ${qiv_debian_dir}/libqivunits-${PROJECT_VERSION}.so)
  file(CREATE_LINK libqivunits.so ${qiv_jni_link} SYMBOLIC)
  install(FILES ${qiv_jni_link} DESTINATION ${CMAKE_INSTALL_LIBDIR}/jni)
endif()
# The jar's POM in Debian's Maven repository, as maven-repo-helper lays it out: the version's
# folder and the "debian" version's, each with the POM and a link to the jar in share/java, so
# `mvn -o` against /usr/share/maven-repo finds com.ostravik:qivunits.
set(qiv_pom ${PROJECT_BINARY_DIR}/java/maven/qivunits-${PROJECT_VERSION}.pom)
if(TARGET qiv_baseunit_jar AND EXISTS ${qiv_pom})
  set(qiv_maven_repo ${CMAKE_INSTALL_DATADIR}/maven-repo/com/ostravik/qivunits)
  file(READ ${qiv_pom} pom)
  string(REPLACE "<version>${PROJECT_VERSION}</version>" "<version>debian</version>" pom "${pom}")
  file(WRITE ${qiv_debian_dir}/maven/qivunits-debian.pom "${pom}")
  file(CREATE_LINK ../../../../../java/qivunits-${PROJECT_VERSION}.jar
       ${qiv_debian_dir}/maven/qivunits-${PROJECT_VERSION}.jar SYMBOLIC)
  file(CREATE_LINK ../../../../../java/qivunits.jar ${qiv_debian_dir}/maven/qivunits-debian.jar
       SYMBOLIC)
  install(FILES ${qiv_pom} ${qiv_debian_dir}/maven/qivunits-${PROJECT_VERSION}.jar
          DESTINATION ${qiv_maven_repo}/${PROJECT_VERSION})
  install(FILES ${qiv_debian_dir}/maven/qivunits-debian.pom
                ${qiv_debian_dir}/maven/qivunits-debian.jar
          DESTINATION ${qiv_maven_repo}/debian)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${qiv_debian_dir}/copyright
              ${qiv_debian_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qivunits)
include(CPack)

# lintian on the package: no error and no warning, and in hardened builds none of its hardening
# notes either. Skipped (not failed) where lintian is absent. The package is the host's: cross
# builds make none.
if(QIV_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
  find_program(QIV_LINTIAN lintian)
  find_program(QIV_DPKG_DEB dpkg-deb)
  add_test(NAME qivunits_lintian
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
                   -DSCRATCH=${PROJECT_BINARY_DIR}/lintian-test -DCPACK=${CMAKE_CPACK_COMMAND}
                   "-DLINTIAN=${QIV_LINTIAN}" -DHARDENED=${QIV_HARDENED}
                   -P ${CMAKE_CURRENT_LIST_DIR}/lintian_test.cmake)
  set_tests_properties(qivunits_lintian PROPERTIES LABELS "package" RESOURCE_LOCK qiv_cpack
                       SKIP_REGULAR_EXPRESSION "lintian is not installed")
endif()
