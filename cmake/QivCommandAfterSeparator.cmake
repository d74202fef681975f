# For scripts run as `cmake [-D...] -P <script> -- <command> <arguments...>`: sets <out_var> to the
# command and its arguments, every word after the first "--".
macro(qiv_command_after_separator out_var)
  set(${out_var} "")
  set(_qiv_after_separator FALSE)
  math(EXPR _qiv_last "${CMAKE_ARGC} - 1")
  foreach(_qiv_i RANGE ${_qiv_last})
    if(_qiv_after_separator)
      list(APPEND ${out_var} "${CMAKE_ARGV${_qiv_i}}")
    elseif(CMAKE_ARGV${_qiv_i} STREQUAL "--")
      set(_qiv_after_separator TRUE)
    endif()
  endforeach()
endmacro()
