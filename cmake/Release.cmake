# The release this tree builds: its version (the top-level project()) and the
# stub identities of the releases (release/stubs.txt), written into
# ${CMAKE_BINARY_DIR}/generated/tools/common/ReleaseData.h for
# tools/common/Release.cpp. Included by the host build and by the Windows
# build of package-builder (a project of its own, which reads the version
# from the top-level CMakeLists.txt).
#
#   loader_release_data(SOURCE-DIR) -> LOADER_RELEASE_INCLUDE_DIR

function(loader_release_data source_dir)
  file(STRINGS "${source_dir}/CMakeLists.txt" project_line REGEX "^project\\(setup_loader VERSION ")
  string(REGEX MATCH "VERSION ([0-9]+\\.[0-9]+\\.[0-9]+)" _ "${project_line}")
  set(version "${CMAKE_MATCH_1}")
  if(version STREQUAL "")
    message(FATAL_ERROR "No version in ${source_dir}/CMakeLists.txt: project(setup_loader VERSION X.Y.Z ...)")
  endif()

  set(list_file "${source_dir}/release/stubs.txt")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source_dir}/CMakeLists.txt" "${list_file}")
  file(STRINGS "${list_file}" lines)
  set(entries "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^#" OR line MATCHES "^[ \t]*$")
      continue()
    endif()
    if(NOT line MATCHES "^([0-9]+\\.[0-9]+\\.[0-9]+) (sha256:[0-9a-f]+) (sha256:[0-9a-f]+)$")
      message(FATAL_ERROR "${list_file}: not VERSION sha256:HEX sha256:HEX: ${line}")
    endif()
    string(APPEND entries " {\"${CMAKE_MATCH_1}\", \"${CMAKE_MATCH_2}\", \"${CMAKE_MATCH_3}\"},")
  endforeach()

  set(dir "${CMAKE_BINARY_DIR}/generated")
  file(CONFIGURE OUTPUT "${dir}/tools/common/ReleaseData.h" @ONLY CONTENT
"// Written by cmake/Release.cmake from CMakeLists.txt and release/stubs.txt.
#define LOADER_RELEASE_VERSION \"${version}\"
#define LOADER_RELEASE_STUBS${entries}
")
  set(LOADER_RELEASE_INCLUDE_DIR "${dir}" PARENT_SCOPE)
endfunction()
