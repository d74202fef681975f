# Hardening of the optimised builds that are installed and packaged: fortified C library calls,
# stack protector, read-only relocations bound at load (relro, bindnow). Sanitizer and Debug builds
# are left alone (fortification needs optimisation). Include before the targets are defined.
# QIV_HARDENED: a condition (generator expression) that is 1 where lintian must find them all.
option(QIV_HARDENING "Fortify, stack protector, relro and bindnow in optimised builds" ON)
if(QIV_HARDENING AND NOT WIN32 AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang"
   AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  # The optimised build types only: fortification without -O makes glibc warn in every file
  # (a configure with no build type), and a packager's None build brings its own flags.
  set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  add_compile_options("$<${optimised}:-U_FORTIFY_SOURCE>" "$<${optimised}:-D_FORTIFY_SOURCE=2>"
                      -fstack-protector-strong)
  add_link_options("LINKER:-z,relro" "LINKER:-z,now")
  # Only GCC fortifies the printf family, which is all this code has to fortify; with clang
  # lintian notes the missing fortified calls, so only GCC builds count as hardened for its test.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(QIV_HARDENED "${optimised}")
  else()
    set(QIV_HARDENED 0)
  endif()
else()
  set(QIV_HARDENED 0)
endif()
