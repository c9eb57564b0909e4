# loader_stub_manifest_source(SOURCE-DIR OUT-VARIABLE): writes StubManifest.cpp
# into the current binary folder, the stub's manifest (resources/
# loader.manifest) as a C++ string, and names it in OUT-VARIABLE. The tools
# compare a package's manifest with it; a change of the manifest configures
# again.
function(loader_stub_manifest_source source_dir out_variable)
  set(manifest "${source_dir}/resources/loader.manifest")
  file(READ "${manifest}" LOADER_STUB_MANIFEST)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${manifest}")
  configure_file("${source_dir}/tools/common/StubManifest.cpp.in" "${CMAKE_CURRENT_BINARY_DIR}/StubManifest.cpp" @ONLY)
  set(${out_variable} "${CMAKE_CURRENT_BINARY_DIR}/StubManifest.cpp" PARENT_SCOPE)
endfunction()
