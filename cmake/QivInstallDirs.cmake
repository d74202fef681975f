# Install directories as Debian lays them out: on a Debian system the libraries go to the multiarch
# directory (lib/<triplet>), so the JNI library lands in lib/<triplet>/jni, which is on the JVM's
# default java.library.path and is no ldconfig directory. Include before GNUInstallDirs is first
# included, i.e. before the targets are defined.
if(NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR} AND EXISTS /etc/debian_version
   AND CMAKE_LIBRARY_ARCHITECTURE AND NOT CMAKE_CROSSCOMPILING)
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH
      "Object code libraries (lib/<triplet> on Debian)")
endif()
include(GNUInstallDirs)
