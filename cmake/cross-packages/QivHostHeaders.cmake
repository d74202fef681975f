# qiv_host_headers(<out-var> <probe-file> <subdir>): makes the host's architecture-independent
# header directory <subdir> (found by <probe-file>, e.g. CLI/CLI.hpp) visible to the cross
# compiler on its own, through a link in the build tree, so that the host's C library headers
# never enter the include path. Sets <out-var> to the include directory to use.
function(qiv_host_headers out probe subdir)
  find_path(_qiv_host_dir ${probe} PATHS /usr/include /usr/local/include NO_DEFAULT_PATH
            NO_CMAKE_FIND_ROOT_PATH)
  if(NOT _qiv_host_dir)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  set(root ${CMAKE_BINARY_DIR}/qiv-host-headers)
  file(MAKE_DIRECTORY ${root})
  if(NOT EXISTS ${root}/${subdir})
    file(CREATE_LINK ${_qiv_host_dir}/${subdir} ${root}/${subdir} SYMBOLIC)
  endif()
  unset(_qiv_host_dir CACHE)
  set(${out} ${root} PARENT_SCOPE)
endfunction()
