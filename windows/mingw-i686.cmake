# Cross-compiling for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(NV_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${NV_MINGW_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${NV_MINGW_TRIPLET}-g++)
set(CMAKE_RC_COMPILER ${NV_MINGW_TRIPLET}-windres)

# Headers and libraries of the target come from the mingw-w64 tree only.
set(CMAKE_FIND_ROOT_PATH /usr/${NV_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
