# Boost.Beast with Boost.Asio, the HTTP library of yqtbc --serve: headers
# alone (libboost-dev, scripts/install-deps), the same for Linux, aarch64 and
# the mingw-w64 build. Gives the target yqtb_beast and YQTB_BEAST_FOUND;
# without the headers yqtbc has no --serve.
set(YQTB_BEAST_FOUND OFF)
find_path(YQTB_BOOST_INCLUDE boost/beast/http.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT YQTB_BOOST_INCLUDE)
  message(STATUS "Boost.Beast not found (scripts/install-deps build): yqtbc --serve is not in this build")
  return()
endif()
add_library(yqtb_beast INTERFACE)
if(CMAKE_CROSSCOMPILING)
  # The machine's /usr/include holds the host's C library and every other
  # library's headers: a cross compiler sees the boost folder alone.
  set(yqtb_boost_only ${CMAKE_BINARY_DIR}/boost-headers)
  file(MAKE_DIRECTORY ${yqtb_boost_only})
  file(CREATE_LINK ${YQTB_BOOST_INCLUDE}/boost ${yqtb_boost_only}/boost SYMBOLIC)
  target_include_directories(yqtb_beast SYSTEM INTERFACE ${yqtb_boost_only})
endif()
# The library's error codes without Boost.System's compiled part, and no
# coroutine support (Boost 1.74's awaitable misses <utility> in C++20).
target_compile_definitions(yqtb_beast INTERFACE BOOST_ASIO_DISABLE_CO_AWAIT BOOST_ASIO_NO_DEPRECATED)
if(WIN32)
  # Windows 7 and later; Winsock and its extensions. Sockets waited for by
  # select, as on the other systems by epoll, in the threads that run the
  # server: the completion port would time on a thread the library makes
  # where nothing can report that it could not be made.
  target_compile_definitions(yqtb_beast INTERFACE _WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX BOOST_ASIO_DISABLE_IOCP)
  target_link_libraries(yqtb_beast INTERFACE ws2_32 mswsock)
else()
  find_package(Threads REQUIRED)
  target_link_libraries(yqtb_beast INTERFACE Threads::Threads)
endif()
set(YQTB_BEAST_FOUND ON)
message(STATUS "Boost.Beast: ${YQTB_BOOST_INCLUDE}/boost")
