# Shared part of the mingw-w64 toolchain files: set KV_MINGW_TRIPLET and
# CMAKE_SYSTEM_PROCESSOR, then include this. Debian's "-posix" compilers (posix threads, so
# that std::thread and std::mutex work), the toolchain's own sysroot, and Wine to run what
# is built (tests and GoogleTest discovery go through it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${KV_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KV_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KV_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KV_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages also come from CMAKE_PREFIX_PATH as given (Qt for Windows lives outside the sysroot).
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
