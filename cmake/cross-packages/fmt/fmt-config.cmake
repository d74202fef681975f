# fmt for a cross build: the host's headers, used header-only (FMT_HEADER_ONLY).
include(${CMAKE_CURRENT_LIST_DIR}/../QivHostHeaders.cmake)
qiv_host_headers(_qiv_fmt_include fmt/format.h fmt)
if(NOT _qiv_fmt_include)
  set(fmt_FOUND FALSE)
  return()
endif()
foreach(_qiv_fmt_target fmt::fmt fmt::fmt-header-only)
  if(NOT TARGET ${_qiv_fmt_target})
    add_library(${_qiv_fmt_target} INTERFACE IMPORTED)
    set_target_properties(${_qiv_fmt_target} PROPERTIES
      INTERFACE_INCLUDE_DIRECTORIES ${_qiv_fmt_include}
      INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
  endif()
endforeach()
set(fmt_FOUND TRUE)
