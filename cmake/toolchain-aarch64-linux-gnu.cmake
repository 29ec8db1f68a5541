# Cross build for Linux on aarch64 with Debian's aarch64-linux-gnu toolchain
# (scripts/install-deps aarch64). Target programs, the tests among them, run
# under qemu-user: no binfmt_misc is assumed, so everything that starts a
# target program starts it through CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(YQTB_TARGET_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${YQTB_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${YQTB_TARGET_TRIPLE}-g++)
set(CMAKE_ASM_COMPILER ${YQTB_TARGET_TRIPLE}-gcc)

find_program(YQTB_QEMU_AARCH64 qemu-aarch64)
if(NOT YQTB_QEMU_AARCH64)
  message(FATAL_ERROR "qemu-aarch64 not found; install it with: scripts/install-deps aarch64")
endif()
# Programs run on the arm64 runtime of the machine's multiarch packages
# (libc6:arm64, whose gconv modules the CP932 converter needs, and
# libstdc++6:arm64), loader included. No -L /usr/aarch64-linux-gnu: that
# loader would take the multiarch libc, a different build of the C library,
# and a mixed pair hangs in fork.
set(CMAKE_CROSSCOMPILING_EMULATOR ${YQTB_QEMU_AARCH64})

set(CMAKE_FIND_ROOT_PATH /usr/${YQTB_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config would otherwise offer the machine's own libraries (GTK).
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${YQTB_TARGET_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
