# Run by CPack on the staged package tree before it is packed: the manual
# page is compressed as Debian keeps it (gzip -9n, no name or time stamp,
# so that the package is the same for the same sources), the copyright
# file and the compressed changelog join the documentation, and lintian's
# overrides go where lintian reads them.
file(GLOB_RECURSE staged_pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man1/wendrak.1")
if(NOT staged_pages)
  message(FATAL_ERROR "no staged manual page under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(page ${staged_pages})
  execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

list(GET staged_pages 0 first_page)
get_filename_component(share "${first_page}/../../.." ABSOLUTE)
set(doc "${share}/doc/wendrak")
foreach(source ${CPACK_WENDRAK_DEBIAN_FILES})
  get_filename_component(name "${source}" NAME)
  if(name STREQUAL "changelog")
    # A package without an upstream of its own keeps it as changelog.gz.
    configure_file("${source}" "${doc}/changelog" COPYONLY)
    execute_process(COMMAND gzip -9nf "${doc}/changelog" COMMAND_ERROR_IS_FATAL ANY)
  else()
    configure_file("${source}" "${doc}/${name}" COPYONLY)
  endif()
endforeach()
# Lintian's overrides name the findings that do not hold for this package,
# each with its reason.
configure_file("${CPACK_WENDRAK_LINTIAN_OVERRIDES}" "${share}/lintian/overrides/wendrak" COPYONLY)
file(CHMOD_RECURSE "${share}/doc" "${share}/man" "${share}/lintian" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
