# The Debian package of the project (cpack -G DEB): the JNI library, the jar of the Java class,
# the qivunits tool and its manual page, as the install rules place them.
set(CPACK_PACKAGE_NAME qivunits)
set(CPACK_PACKAGE_VENDOR "qivunits maintainers")
set(CPACK_PACKAGE_CONTACT "qivunits maintainers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Unit catalogue and conversions for the Java class com.Ostravik.Units.baseUnit")
set(CPACK_PACKAGE_DESCRIPTION
    "The native library behind com.Ostravik.Units.baseUnit (70 quantity classes, exact
conversions, the user's preferred units from the product family's configuration files), the
jar of the Java class, and the qivunits command-line tool for the people who administer
those files.")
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
include(CPack)
