# The Linux host build: the loader's logic as a library over the simulated
# Windows, the unit tests and the tools.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LZMA REQUIRED IMPORTED_TARGET liblzma)
find_package(GTest REQUIRED)
# Header-only: the tools write and the tests read JSON with it.
find_package(nlohmann_json 3.10 REQUIRED)
enable_testing()

set(LOADER_WARNINGS -Wall -Wextra -Wno-unused-parameter)

# The Debian package ships this build's tools: the release build gets the
# hardening Debian gives its own programs (dpkg-buildflags: stack protector,
# checked string and memory calls, relocations read-only after start), and
# every build keeps the clone's path out of its binaries, so the release
# files are the same from any folder.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  add_compile_definitions(_FORTIFY_SOURCE=2)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
add_compile_options("-ffile-prefix-map=${CMAKE_SOURCE_DIR}=." "-ffile-prefix-map=${CMAKE_BINARY_DIR}=build")

# run/SimulatedProcess.cpp runs the whole loader as a simulated process.
add_library(loader_logic STATIC ${LOADER_LOGIC_SOURCES} run/SimulatedProcess.cpp)
target_include_directories(loader_logic PUBLIC "${CMAKE_SOURCE_DIR}")
target_compile_options(loader_logic PRIVATE ${LOADER_WARNINGS})
target_link_libraries(loader_logic PUBLIC PkgConfig::LZMA)

# UTF-8 and UTF-16 for every host part: the simulated Windows, the tools and
# the tests (the stub needs none).
add_library(unicode_text STATIC platform/unicode/UnicodeText.cpp)
target_include_directories(unicode_text PUBLIC "${CMAKE_SOURCE_DIR}")
target_compile_options(unicode_text PRIVATE ${LOADER_WARNINGS})

file(GLOB LOADER_SIMULATED_SOURCES CONFIGURE_DEPENDS platform/simulated/*.cpp)
include(cmake/CodePageTables.cmake)
loader_code_page_tables(LOADER_CODE_PAGE_TABLES)
add_library(loader_simulated STATIC ${LOADER_SIMULATED_SOURCES} ${LOADER_CODE_PAGE_TABLES})
target_include_directories(loader_simulated PUBLIC "${CMAKE_SOURCE_DIR}")
target_compile_options(loader_simulated PRIVATE ${LOADER_WARNINGS})
# The logic and the simulated Windows call each other: link them as a group.
target_link_libraries(loader_logic PUBLIC loader_simulated)
target_link_libraries(loader_simulated PUBLIC loader_logic unicode_text)

foreach(dir IN ITEMS sdk examples tools/package-writer)
  if(EXISTS "${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory(${dir})
  endif()
endforeach()

file(GLOB LOADER_TOOL_DIRS CONFIGURE_DEPENDS LIST_DIRECTORIES true tools/*)
foreach(dir IN LISTS LOADER_TOOL_DIRS)
  if(IS_DIRECTORY "${dir}" AND EXISTS "${dir}/CMakeLists.txt" AND NOT dir MATCHES "/package-writer$")
    add_subdirectory(${dir})
  endif()
endforeach()

if(EXISTS "${CMAKE_SOURCE_DIR}/tests/CMakeLists.txt")
  add_subdirectory(tests)
endif()
if(EXISTS "${CMAKE_SOURCE_DIR}/bench/CMakeLists.txt")
  add_subdirectory(bench)
endif()
