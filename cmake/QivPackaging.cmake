# The Debian packages of the project (cpack -G DEB), one per install component, in Debian's Java
# layout:
#   libqivunits-java      (component java, Architecture: all) the jar in share/java under its
#                         versioned name with the unversioned link, the sources jar, and the POM
#                         in share/maven-repo as maven-repo-helper lays it out;
#   libqivunits-jni       (component jni) the JNI library in lib/<triplet>/jni with its versioned
#                         link;
#   libqivunits-java-doc  (component doc, Architecture: all) the API documentation in
#                         share/doc/libqivunits-java/api, and the javadoc jar;
#   qivunits              (component tool) the tool, its manual page and its shell completions.
# Each has its own copyright file and changelog in share/doc/<package>. No package has maintainer
# scripts (the JNI directory is no ldconfig directory). lintian, when installed, checks every
# package (test qivunits_lintian). Install rules name one of these components; a rule without one
# lands in no package.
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

# The packages' folders are 0755 whatever the packager's umask (Debian's rule for directories).
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_NAME qivunits)
set(CPACK_PACKAGE_VENDOR "qivunits maintainers")
set(CPACK_PACKAGE_CONTACT "${QIV_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QIV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# All four come from one source, whose changelog each package carries.
set(CPACK_DEBIAN_PACKAGE_SOURCE qivunits)
set(CPACK_DEBIAN_PACKAGE_SECTION java)
# The packages and the components they hold, those of the parts this build has; install rules
# of other projects pulled into the build (their own components) stay out.
set(CPACK_COMPONENTS_ALL tool)
if(TARGET qivunits)
  list(PREPEND CPACK_COMPONENTS_ALL jni)
endif()
if(TARGET qiv_baseunit_jar)
  list(PREPEND CPACK_COMPONENTS_ALL java doc)
endif()
set(qiv_package_java libqivunits-java)
set(qiv_package_jni libqivunits-jni)
set(qiv_package_doc libqivunits-java-doc)
set(qiv_package_tool qivunits)
set(QIV_DEB_PACKAGES "")
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${qiv_package_${component}})
  list(APPEND QIV_DEB_PACKAGES ${qiv_package_${component}})
endforeach()
# What must match exactly: the jar loads the system's JNI library only when its version is the
# jar's, so libqivunits-java recommends that very version (the jar carries a copy of its own for
# the platforms it was built with, hence no Depends).
set(qiv_deb_version ${CPACK_PACKAGE_VERSION})
set(CPACK_DEBIAN_JAVA_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_JAVA_PACKAGE_RECOMMENDS "${qiv_package_jni} (= ${qiv_deb_version})")
set(CPACK_DEBIAN_JAVA_PACKAGE_SUGGESTS "${qiv_package_doc}")
set(CPACK_DEBIAN_DOC_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DOC_PACKAGE_SECTION doc)
set(CPACK_DEBIAN_DOC_PACKAGE_SUGGESTS "${qiv_package_java}")
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION science)
# Descriptions: a summary line, then lines of at most 80 characters.
set(CPACK_DEBIAN_JAVA_DESCRIPTION "Java class com.Ostravik.Units.baseUnit for unit conversions
The modular jar com.Ostravik.Units: 70 quantity classes, exact conversions,
and the user's preferred units from the product family's configuration files.
Its native half comes with libqivunits-jni. The POM is in /usr/share/maven-repo
as com.ostravik:qivunits, so Maven builds find it offline.")
set(CPACK_DEBIAN_JNI_DESCRIPTION "Native library behind com.Ostravik.Units.baseUnit
The JNI library of the Java class com.Ostravik.Units.baseUnit: the unit
catalogue, the conversions and the reading of the product family's
configuration files. It serves that Java class only.")
set(CPACK_DEBIAN_DOC_DESCRIPTION "API documentation of com.Ostravik.Units (javadoc)
The javadoc of the Java module com.Ostravik.Units, as HTML pages and as the
javadoc jar that IDEs attach.")
set(CPACK_DEBIAN_TOOL_DESCRIPTION "Administer the unit preferences and configuration files
The qivunits tool lists the unit catalogue, converts values, stores a user's
preferred units and reads, checks and edits the product family's configuration
files, for the people who administer them.")
# Depends of the architecture-dependent packages from the shared libraries their files use, when
# dpkg-shlibdeps is at hand.
find_program(QIV_DPKG_SHLIBDEPS dpkg-shlibdeps)
foreach(upper JNI TOOL)
  if(QIV_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_${upper}_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  endif()
endforeach()

# The documentation folder of each package: its copyright file and changelog, compressed with the
# maximum compression and no time stamp as Debian keeps it.
set(qiv_debian_dir ${PROJECT_BINARY_DIR}/debian)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${qiv_debian_dir}/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${qiv_debian_dir}/changelog @ONLY)
find_program(QIV_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${qiv_debian_dir}/changelog.gz
  COMMAND ${QIV_GZIP} -9nkf ${qiv_debian_dir}/changelog
  DEPENDS ${qiv_debian_dir}/changelog
  VERBATIM)
add_custom_target(qiv_debian_changelog ALL DEPENDS ${qiv_debian_dir}/changelog.gz)
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  install(FILES ${qiv_debian_dir}/copyright ${qiv_debian_dir}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${qiv_package_${component}}
          COMPONENT ${component})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${qiv_package_java} COMPONENT java)

# Beside the JNI library, its versioned name (a link): the jar of this version loads the system's
# copy by it when the library is not on java.library.path (a JDK other than Debian's).
if(TARGET qivunits AND NOT WIN32)
  set(qiv_jni_link ${qiv_debian_dir}/libqivunits-${PROJECT_VERSION}.so)
  file(CREATE_LINK libqivunits.so ${qiv_jni_link} SYMBOLIC)
  install(FILES ${qiv_jni_link} DESTINATION ${CMAKE_INSTALL_LIBDIR}/jni COMPONENT jni)
endif()

# The jar's POM in Debian's Maven repository, as maven-repo-helper lays it out: the version's
# folder and the "debian" version's, each with the POM and a link to the jar in share/java, so
# `mvn -o` against /usr/share/maven-repo finds com.ostravik:qivunits. The version's folder also
# links the sources jar (this package) and the javadoc jar (the doc package), which IDEs attach.
set(qiv_pom ${PROJECT_BINARY_DIR}/java/maven/qivunits-${PROJECT_VERSION}.pom)
if(TARGET qiv_baseunit_jar AND EXISTS ${qiv_pom})
  set(qiv_maven_repo ${CMAKE_INSTALL_DATADIR}/maven-repo/com/ostravik/qivunits)
  set(qiv_up ../../../../../java)
  set(qiv_links ${qiv_debian_dir}/maven)
  file(READ ${qiv_pom} pom)
  string(REPLACE "<version>${PROJECT_VERSION}</version>" "<version>debian</version>" pom "${pom}")
  file(WRITE ${qiv_links}/qivunits-debian.pom "${pom}")
  foreach(suffix "" -sources -javadoc)
    file(CREATE_LINK ${qiv_up}/qivunits-${PROJECT_VERSION}${suffix}.jar
         ${qiv_links}/qivunits-${PROJECT_VERSION}${suffix}.jar SYMBOLIC)
  endforeach()
  file(CREATE_LINK ${qiv_up}/qivunits.jar ${qiv_links}/qivunits-debian.jar SYMBOLIC)
  install(FILES ${qiv_pom} ${qiv_links}/qivunits-${PROJECT_VERSION}.jar
                ${qiv_links}/qivunits-${PROJECT_VERSION}-sources.jar
          DESTINATION ${qiv_maven_repo}/${PROJECT_VERSION} COMPONENT java)
  install(FILES ${qiv_links}/qivunits-${PROJECT_VERSION}-javadoc.jar
          DESTINATION ${qiv_maven_repo}/${PROJECT_VERSION} COMPONENT doc)
  install(FILES ${qiv_links}/qivunits-debian.pom ${qiv_links}/qivunits-debian.jar
          DESTINATION ${qiv_maven_repo}/debian COMPONENT java)
endif()

# The API documentation, unpacked, where Debian's Java documentation lives, registered with
# doc-base. Debian ships jQuery and jQuery UI once (libjs-jquery, libjs-jquery-ui): with
# QIV_JAVADOC_SYSTEM_JQUERY the pages' copies become links into the prefix's share/javascript,
# and the doc package depends on those two packages.
if(TARGET qiv_baseunit_doc_jars)
  if(EXISTS /etc/debian_version)
    set(qiv_system_jquery_default ON)
  else()
    set(qiv_system_jquery_default OFF)
  endif()
  option(QIV_JAVADOC_SYSTEM_JQUERY
         "The installed javadoc links jQuery from <prefix>/share/javascript (Debian's libjs-jquery, libjs-jquery-ui)"
         ${qiv_system_jquery_default})
  get_target_property(qiv_javadoc_dir qiv_baseunit_doc_jars QIV_JAVADOC_DIR)
  set(qiv_api_dir ${CMAKE_INSTALL_DATADIR}/doc/${qiv_package_java}/api)
  if(QIV_JAVADOC_SYSTEM_JQUERY)
    install(DIRECTORY ${qiv_javadoc_dir}/ DESTINATION ${qiv_api_dir} COMPONENT doc
            PATTERN "jquery-[0-9]*.min.js" EXCLUDE PATTERN "jquery-ui.min.*" EXCLUDE)
    install(CODE "set(QIV_JAVADOC_DIR \"${qiv_javadoc_dir}\")
                  set(QIV_API_DIR \"${qiv_api_dir}\")
                  include(\"${CMAKE_CURRENT_LIST_DIR}/debian/link_javadoc_jquery.cmake\")"
            COMPONENT doc)
    set(CPACK_DEBIAN_DOC_PACKAGE_DEPENDS "libjs-jquery, libjs-jquery-ui")
  else()
    install(DIRECTORY ${qiv_javadoc_dir}/ DESTINATION ${qiv_api_dir} COMPONENT doc)
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/doc-base.in
                 ${qiv_debian_dir}/doc-base/${qiv_package_doc} @ONLY)
  install(FILES ${qiv_debian_dir}/doc-base/${qiv_package_doc}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc-base COMPONENT doc)
endif()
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
