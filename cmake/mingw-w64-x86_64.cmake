# Cross-builds the program for 64-bit Windows on Debian with MinGW-w64 (posix threads, for std::thread and
# std::mutex) against the static Qt that scripts/build-qt-windows.sh makes:
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DZOPPEL_WINDOWS_QT=$(scripts/build-qt-windows.sh | tail -n1)
# CTest runs the test programs under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(ZOPPEL_WINDOWS_QT "$ENV{ZOPPEL_WINDOWS_QT}" CACHE PATH "The static Qt for Windows (scripts/build-qt-windows.sh)")
# try_compile() reads this file anew, in a project of its own: hand the Qt folder on to it.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZOPPEL_WINDOWS_QT)

# Libraries and headers from the static Qt and the MinGW-w64 root only; programs (moc, rcc, wine) from the host.
set(CMAKE_FIND_ROOT_PATH ${ZOPPEL_WINDOWS_QT} /usr/x86_64-w64-mingw32)
set(CMAKE_PREFIX_PATH ${ZOPPEL_WINDOWS_QT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The static Qt was built with the host's Qt tools, and its CMake files look for them there.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# One file that needs no DLL: -static links libgcc, libstdc++ and winpthread in, as their archives. ASLR with a 64-bit address
# space and DEP, which GNU ld leaves off unless asked. The GUI programs are WIN32 executables, which CMake
# links with -mwindows (the Windows GUI subsystem: no console window).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--dynamicbase,--high-entropy-va,--nxcompat")
