# cpp-httplib as Debian ships it (libcpp-httplib-dev, scripts/install-deps):
# the header declares, a shared library holds the code, built with the
# macros its cpp-httplib.pc names, which every user of the header must define
# alike (they change the library's types). Gives the target yqtb_httplib and
# YQTB_HTTPLIB_FOUND; without it yqtbc has no --serve.
set(YQTB_HTTPLIB_FOUND OFF)
if(WIN32)
  # Debian builds the library for Linux alone, and its header holds no code.
  message(STATUS "Windows build: no cpp-httplib for mingw-w64, yqtbc --serve is not in this build")
  return()
endif()
set(yqtb_httplib_libdir /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
find_path(YQTB_HTTPLIB_INCLUDE httplib.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_library(YQTB_HTTPLIB_LIBRARY cpp-httplib PATHS ${yqtb_httplib_libdir} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
set(yqtb_httplib_pc ${yqtb_httplib_libdir}/pkgconfig/cpp-httplib.pc)
if(NOT YQTB_HTTPLIB_INCLUDE OR NOT YQTB_HTTPLIB_LIBRARY OR NOT EXISTS ${yqtb_httplib_pc})
  message(STATUS "cpp-httplib not found (scripts/install-deps build): yqtbc --serve is not in this build")
  return()
endif()
file(STRINGS ${yqtb_httplib_pc} yqtb_httplib_cflags REGEX "^Cflags:")
string(REGEX MATCHALL "-D[A-Za-z0-9_]+(=[A-Za-z0-9_]*)?" yqtb_httplib_defines "${yqtb_httplib_cflags}")
list(TRANSFORM yqtb_httplib_defines REPLACE "^-D" "")
add_library(yqtb_httplib INTERFACE)
# The header lies in /usr/include, which the compilers search already.
target_compile_definitions(yqtb_httplib INTERFACE ${yqtb_httplib_defines})
target_link_libraries(yqtb_httplib INTERFACE ${YQTB_HTTPLIB_LIBRARY})
if(CMAKE_CROSSCOMPILING)
  # The libraries it needs (OpenSSL, zlib, Brotli) lie beside it.
  target_link_options(yqtb_httplib INTERFACE -Wl,-rpath-link,${yqtb_httplib_libdir})
endif()
set(YQTB_HTTPLIB_FOUND ON)
message(STATUS "cpp-httplib: ${YQTB_HTTPLIB_LIBRARY} (${yqtb_httplib_defines})")
