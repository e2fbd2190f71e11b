# Cross-compiling the Linux program, its modules and the tests for arm64
# with Debian's cross compiler. The libraries are Debian's own arm64
# packages installed beside the native ones (multiarch: /usr/lib/aarch64-linux-gnu),
# so the search stays on the host's / and looks in the arm64 folders first.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# No x86-64 library may be picked up by mistake where an arm64 one is missing.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# The programs built to run during the build (the sample disc maker) and the
# tests run under qemu-user, which finds the arm64 loader and libraries of
# the multiarch packages where the host keeps them.
find_program(MORVANE_QEMU_AARCH64 qemu-aarch64)
if(MORVANE_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MORVANE_QEMU_AARCH64})
endif()
