# Cross build for 64-bit Windows (mingw-w64 x86-64), run under 64-bit wine (Debian's wine64,
# which the wine command starts for 64-bit programs); see mingw-common.cmake.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QIV_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
