# Linux arm64 from Linux x86-64, with Debian's g++-aarch64-linux-gnu. Only the cross compiler's own
# C library is used: no arm64 package of any library is needed (SQLite is compiled from source,
# the rest is header-only; cmake/CrossDependencies.cmake).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(PROJECT_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${PROJECT_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PROJECT_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${PROJECT_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# qemu-user runs the programs; the static tovin needs no -L.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
