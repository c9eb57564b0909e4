# The simulated Windows' code page and case tables, generated at build time
# from Windows' own tables in the .nls format that Wine ships (Debian's
# libwine, which scripts/setup.sh installs): c_CP.nls for each ANSI code
# page of Windows and l_intl.nls. Used by the host build and the fuzz build.
#
#   loader_code_page_tables(SOURCE_VARIABLE)
#
# builds the generator (platform/simulated/tables) and sets SOURCE_VARIABLE
# to the generated source, which the simulated Windows' library compiles.
# When a table is missing, configuring warns and building anything that
# links the simulated Windows fails, both naming the file and the package;
# targets that do not need it (the stub's reproducible build makes only
# pe-layout on the host) still build.
set(LOADER_WINE_NLS_DIR "/usr/share/wine/nls" CACHE PATH "Where Wine's .nls tables are (Debian package libwine)")

function(loader_code_page_tables variable)
  set(names l_intl)
  foreach(page 874 932 936 949 950 1250 1251 1252 1253 1254 1255 1256 1257 1258)
    list(APPEND names c_${page})
  endforeach()
  set(tables)
  set(missing)
  foreach(name IN LISTS names)
    set(table "${LOADER_WINE_NLS_DIR}/${name}.nls")
    if(EXISTS "${table}")
      list(APPEND tables "${table}")
    else()
      list(APPEND missing "${name}.nls")
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " missing)
    message(WARNING "${LOADER_WINE_NLS_DIR} lacks ${missing}: the simulated Windows takes its code pages from "
                    "Wine's tables (Debian package libwine; scripts/setup.sh installs it, or set "
                    "LOADER_WINE_NLS_DIR), so the host build's tools and tests will not build")
  endif()

  get_filename_component(root "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/.." ABSOLUTE)
  add_executable(make-code-page-tables "${root}/platform/simulated/tables/MakeCodePageTables.cpp")
  set_target_properties(make-code-page-tables PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/generated")
  set(output "${CMAKE_BINARY_DIR}/generated/CodePageTables.cpp")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND make-code-page-tables "${LOADER_WINE_NLS_DIR}" "${output}"
    DEPENDS make-code-page-tables ${tables}
    COMMENT "Generating the simulated Windows' code page tables from ${LOADER_WINE_NLS_DIR}"
    VERBATIM)
  set(${variable} "${output}" PARENT_SCOPE)
endfunction()
