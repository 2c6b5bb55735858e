# Windows x86-64 from Linux, with Debian's MinGW-w64 in its posix-threads flavour (std::thread and
# std::mutex work there; the win32 flavour has neither in g++ 12).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PROJECT_CROSS_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PROJECT_CROSS_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PROJECT_CROSS_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PROJECT_CROSS_TRIPLE}-windres)

# Libraries and headers come from the MinGW tree only: the build machine's /usr/include and
# /usr/lib hold Linux files. The header-only libraries that are taken from the build machine are
# exposed one directory each (cmake/CrossDependencies.cmake).
set(CMAKE_FIND_ROOT_PATH /usr/${PROJECT_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Each .exe carries libgcc, libstdc++ and winpthread, so it runs under Wine (or on Windows) with no
# DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
