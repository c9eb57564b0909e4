# The Windows stub: loader.exe, a 32-bit GUI image without a C runtime that
# loads on every Windows from 95 on. The logic is the same source as the host
# build's; platform/win32 puts the real Windows behind it.
#
# Configured with the x86-64 toolchain (cmake/mingw-x86_64.cmake) the same
# sources make loader64.exe, the stub's 64-bit twin. It exists for the Wine
# tests only, on machines whose kernel runs no 32-bit code: it is never
# shipped, never named loader.exe, and lands in its own build folder, not
# among the artifacts.

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(LOADER_TWIN ON)
  set(LOADER_NAME loader64)
  # The x86-64 liblzma of package-builder.exe: its decoder is the same.
  set(LZMA_DEFAULT_ROOT "${CMAKE_SOURCE_DIR}/build/deps/xz-win64")
else()
  set(LOADER_TWIN OFF)
  set(LOADER_NAME loader)
  set(LZMA_DEFAULT_ROOT "${CMAKE_SOURCE_DIR}/build/deps/xz-win32")
endif()
set(LZMA_WIN32_ROOT "${LZMA_DEFAULT_ROOT}" CACHE PATH
  "Static liblzma for this Windows target (made by scripts/setup.sh)")
set(LOADER_PE_LAYOUT "${LOADER_BIN_DIR}/pe-layout" CACHE FILEPATH
  "The host build's pe-layout tool, run on the stub after linking")
set(LOADER_EXTRA_SOURCES "" CACHE STRING "Further sources linked into the stub (local trials only)")

if(NOT EXISTS "${LZMA_WIN32_ROOT}/lib/liblzma.a")
  message(FATAL_ERROR "No liblzma for Windows at ${LZMA_WIN32_ROOT}; run scripts/setup.sh")
endif()
if(NOT EXISTS "${LOADER_PE_LAYOUT}")
  message(WARNING "No pe-layout at ${LOADER_PE_LAYOUT} yet: build the host tree (same LOADER_BIN_DIR) "
                  "before the stub, or pass -DLOADER_PE_LAYOUT=<path>")
endif()

enable_language(RC)

# Only what the stub names below: CMake's default Windows libraries stay out.
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)

file(GLOB LOADER_WIN32_SOURCES CONFIGURE_DEPENDS platform/win32/*.cpp)

add_executable(loader WIN32
  ${LOADER_LOGIC_SOURCES}
  ${LOADER_WIN32_SOURCES}
  run/Entry.cpp
  resources/loader.rc
  ${LOADER_EXTRA_SOURCES})
set_target_properties(loader PROPERTIES
  OUTPUT_NAME ${LOADER_NAME}
  SUFFIX ".exe"
  RUNTIME_OUTPUT_DIRECTORY "${LOADER_BIN_DIR}")
target_include_directories(loader PRIVATE "${CMAKE_SOURCE_DIR}" "${LZMA_WIN32_ROOT}/include")
target_compile_definitions(loader PRIVATE LZMA_API_STATIC)
if(LOADER_TWIN)
  set(LOADER_ARCH_FLAGS "")
else()
  set(LOADER_ARCH_FLAGS -march=i486 -mtune=generic)
endif()
target_compile_options(loader PRIVATE
  $<$<COMPILE_LANGUAGE:CXX>:
    -Oz ${LOADER_ARCH_FLAGS} -Wall -Wextra -Wno-unused-parameter
    -fno-exceptions -fno-rtti -fno-threadsafe-statics
    -fno-asynchronous-unwind-tables -fno-unwind-tables
    -fdata-sections -fno-ident
    -ffreestanding -fno-stack-protector>)
# The clone's path stays out of the image: the same commit gives the same
# loader.exe from any folder (tests/image/stub-reproducible.sh).
target_compile_options(loader PRIVATE
  "$<$<COMPILE_LANGUAGE:CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.>"
  "$<$<COMPILE_LANGUAGE:CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=build>")
# One code section per file: each section is padded to 4 bytes, so a section
# per function would cost up to 3 bytes after each. These files hold functions
# the stub never calls (tests', the simulator's, the reference CRC-32, the
# C++ allocation forms); a section per function lets --gc-sections drop them.
set(LOADER_FILES_WITH_UNCALLED_FUNCTIONS
  platform/AnsiString.cpp platform/WideString.cpp package/CRC32.cpp launch/LaunchSetup.cpp
  extract/NoRTLStream.cpp requirements/PayloadSelection.cpp platform/win32/NoRuntime.cpp)
set_source_files_properties(${LOADER_FILES_WITH_UNCALLED_FUNCTIONS} PROPERTIES COMPILE_OPTIONS "-ffunction-sections")
# The checksum runs over the whole package on every start: it keeps -Os, which
# -Oz would trade for a few bytes of its speed.
set_property(SOURCE package/CRC32.cpp APPEND PROPERTY COMPILE_OPTIONS "-Os")
# The memory primitives are written as loops; GCC must not turn those back
# into calls to themselves.
set_property(SOURCE platform/win32/NoRuntime.cpp APPEND PROPERTY COMPILE_OPTIONS
  "-fno-builtin;-fno-tree-loop-distribute-patterns")
# The resource script names the manifest and the icon; rebuild it when they change.
set_source_files_properties(resources/loader.rc PROPERTIES
  OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/resources/loader.manifest;${CMAKE_SOURCE_DIR}/resources/loader.ico")
target_link_options(loader PRIVATE
  -nostdlib -nostartfiles -mwindows
  -Wl,--gc-sections -s -Wl,--no-insert-timestamp
  # Where the bytes go, by object and section (read by bench/StubMap.cpp).
  "-Wl,-Map=${CMAKE_BINARY_DIR}/${LOADER_NAME}.map")
if(LOADER_TWIN)
  # run/Entry.cpp; x86-64 has one calling convention and no name decoration.
  # 64-bit Windows is 5.2 or later; ld's own section layout.
  target_link_options(loader PRIVATE -Wl,-e,LoaderEntry)
else()
  target_link_options(loader PRIVATE
    -Wl,-e,_LoaderEntry@0  # run/Entry.cpp, a __stdcall function without arguments
    -Wl,--subsystem,windows:4.0
    -Wl,--major-subsystem-version,4 -Wl,--minor-subsystem-version,0
    -Wl,--major-os-version,4 -Wl,--minor-os-version,0
    # Fewer sections, less padding: see the script.
    "-Wl,-T,${CMAKE_SOURCE_DIR}/cmake/StubSections.ld")
  set_target_properties(loader PROPERTIES LINK_DEPENDS "${CMAKE_SOURCE_DIR}/cmake/StubSections.ld")
endif()
# Static imports only from DLLs that every Windows from 95 on has; newer
# functions are looked up at run time.
target_link_libraries(loader PRIVATE
  "${LZMA_WIN32_ROOT}/lib/liblzma.a"
  kernel32 user32 advapi32 shell32 gcc)

# The package locator needs file offsets 128 to 255: move the PE headers to
# 256 and check the layout; a wrong layout fails the build.
add_custom_command(TARGET loader POST_BUILD
  COMMAND "${LOADER_PE_LAYOUT}" "$<TARGET_FILE:loader>"
  COMMENT "Moving the PE headers of ${LOADER_NAME}.exe to offset 256"
  VERBATIM)
