# Run by the install of component doc: in the installed javadoc's script-dir, the jQuery and
# jQuery UI files the javadoc tool wrote (left out of the copy) become relative links to Debian's
# copies in the prefix's share/javascript. Set by the caller: QIV_JAVADOC_DIR (the javadoc tool's
# output), QIV_API_DIR (the API folder, relative to the prefix).
set(scripts "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${QIV_API_DIR}/script-dir")
file(GLOB names RELATIVE "${QIV_JAVADOC_DIR}/script-dir" "${QIV_JAVADOC_DIR}/script-dir/jquery*")
foreach(name IN LISTS names)
  if(name MATCHES "^jquery-[0-9][0-9.]*\\.min\\.js$")
    set(target jquery/jquery.min.js)
  elseif(name STREQUAL "jquery-ui.min.js")
    set(target jquery-ui/jquery-ui.min.js)
  elseif(name STREQUAL "jquery-ui.min.css")
    set(target jquery-ui/themes/base/jquery-ui.min.css)
  else()
    continue()
  endif()
  # From <prefix>/share/doc/<package>/api/script-dir up to <prefix>/share.
  message(STATUS "Installing: ${scripts}/${name} -> ${target}")
  file(MAKE_DIRECTORY "${scripts}")
  file(CREATE_LINK "../../../../javascript/${target}" "${scripts}/${name}" SYMBOLIC)
endforeach()
