# 32-bit Linux build of the core and its tests (g++ -m32), run under
# qemu-i386-static because the build machine's kernel cannot run 32-bit
# binaries directly.
#
# GCC's runtime is linked in, glibc is not: a static glibc warns at every
# link that GoogleTest's result streaming (getaddrinfo) would need glibc's
# shared libraries at run time anyway. The programs load the 32-bit glibc
# that g++-multilib installs, from /lib32, so they need nothing more.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_ASM_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -static-libgcc -static-libstdc++ -Wl,--dynamic-linker=/lib32/ld-linux.so.2")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386-static)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
