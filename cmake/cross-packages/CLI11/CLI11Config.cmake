# CLI11 for a cross build: the header-only library from the host's headers.
include(${CMAKE_CURRENT_LIST_DIR}/../QivHostHeaders.cmake)
qiv_host_headers(_qiv_cli11_include CLI/CLI.hpp CLI)
if(NOT _qiv_cli11_include)
  set(CLI11_FOUND FALSE)
  return()
endif()
if(NOT TARGET CLI11::CLI11)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES
                                                ${_qiv_cli11_include})
endif()
set(CLI11_FOUND TRUE)
