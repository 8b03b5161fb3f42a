# Cross-compiles for 64-bit Windows with Debian's mingw-w64 and runs the results under Wine:
#   cmake -S . -B build-windows/lupre -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The libraries come from the prefix that scripts/build-windows-deps fills.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LUPRE_MINGW x86_64-w64-mingw32)
# The posix thread model: with the win32 one, GCC 12's libstdc++ has no std::thread or
# std::mutex.
set(CMAKE_C_COMPILER ${LUPRE_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUPRE_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${LUPRE_MINGW}-windres)
set(CMAKE_AR ${LUPRE_MINGW}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${LUPRE_MINGW}-gcc-ranlib-posix CACHE FILEPATH "")

if(DEFINED ENV{LUPRE_WINDOWS_BUILD})
  set(LUPRE_WINDOWS_BUILD $ENV{LUPRE_WINDOWS_BUILD})
else()
  get_filename_component(LUPRE_WINDOWS_BUILD ${CMAKE_CURRENT_LIST_DIR}/../build-windows ABSOLUTE)
endif()
set(LUPRE_WINDOWS_PREFIX ${LUPRE_WINDOWS_BUILD}/prefix)

# Libraries, headers and packages only from the mingw sysroot and the prefix; programs from the
# build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${LUPRE_MINGW} ${LUPRE_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads only the prefix's .pc files, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} ${LUPRE_WINDOWS_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(OPENSSL_USE_STATIC_LIBS TRUE)

# Static throughout: otherwise every program needs libstdc++, libgcc and libwinpthread DLLs
# beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)
# Asio and Beast make more sections in one object than plain COFF allows.
set(CMAKE_CXX_FLAGS_INIT -Wa,-mbig-obj)

# Tests and other built programs run under Wine, without a display and its debug chatter, in a
# Wine prefix of the build instead of the user's ~/.wine.
find_program(LUPRE_WINE wine)
if(LUPRE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env WINEDEBUG=-all WINEPREFIX=${LUPRE_WINDOWS_BUILD}/wine ${LUPRE_WINE})
endif()
