# Cross toolchain for the product: 32-bit Windows. clang compiles and lld
# links, against the C++ run time, the unwinder and the C run time of
# mingw-w64's GCC (posix threads), so that every program comes with a PDB
# that Windows debuggers read, named by its CodeView debug record. Test
# executables run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(_skelvin_target i686-w64-mingw32)
set(_skelvin_gcc /usr/lib/gcc/i686-w64-mingw32/12-posix)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${_skelvin_target})
set(CMAKE_CXX_COMPILER_TARGET ${_skelvin_target})
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

# - GCC's C++ headers, which go with its run time;
# - DWARF-2 unwinding, the run time's own, under which the crash-dump
#   filter runs in the search phase;
# - thread-local variables emulated as the run time reaches them;
# - CodeView debug information for the PDB, and frame pointers, so that a
#   dump's stack can be walked through the program's frames.
set(CMAKE_CXX_FLAGS_INIT
    "-isystem ${_skelvin_gcc}/include/c++ -isystem ${_skelvin_gcc}/include/c++/${_skelvin_target} \
-isystem ${_skelvin_gcc}/include/c++/backward -fdwarf-exceptions -femulated-tls -g -gcodeview \
-fno-omit-frame-pointer")
# The PDB lies beside the program under the program's name, and the debug
# record names it without a folder, so that a debugger finds it wherever the
# program is unpacked. GCC's crtbegin.o and crtend.o register the unwinding
# tables with its unwinder.
# The PE timestamp and the PDB's identity are hashes of the content rather
# than the time of the link, and the PDB's relative source paths stay
# relative rather than being joined to the folder of the link.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-fuse-ld=lld -Wl,--pdb= -Wl,-Xlink=-pdbaltpath:%_PDB% -Wl,-Xlink=-Brepro \
-Wl,-Xlink=-pdbsourcepath:. -L${_skelvin_gcc} ${_skelvin_gcc}/crtbegin.o")
set(CMAKE_CXX_STANDARD_LIBRARIES "-lpthread ${_skelvin_gcc}/crtend.o")

# Every compile spells the checkout's paths relative to the build folder
# (see the script): the PDB then names no folder of the machine that built
# it, and two builds in two folders give the same bytes.
get_filename_component(_skelvin_source_dir ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(CMAKE_CXX_COMPILER_LAUNCHER bash ${CMAKE_CURRENT_LIST_DIR}/windows/relative-compile.sh
    ${_skelvin_source_dir})

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

find_program(SKELVIN_WINE NAMES wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${SKELVIN_WINE})
