# The 32-bit test build: the product's toolchain and flags with mingw's posix
# thread model, whose libstdc++ has std::mutex, which GoogleTest needs. The
# product DLL itself comes from the win32-release build.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-i686.cmake)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
