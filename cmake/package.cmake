# The Debian package, made by `cpack -G DEB` from the install rules
# (scripts/package): wendrak_VERSION_ARCH.deb, installing under /usr, with
# its dependencies worked out from the linked libraries by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wendrak)
set(CPACK_PACKAGE_VENDOR "the wendrak developers")
set(CPACK_PACKAGE_CONTACT "the wendrak developers <wendrak@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The network printers' libraries are loaded only when such a printer is
# used, so the linked-library scan does not see them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcups2, libsnmp40")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "prepare a text report for a line printer, page by page")
# The synopsis line comes first, from the summary above.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "wendrak appends a DOS text report to an output file line by line. Every
marker line, a line that begins with six asterisks, becomes a page break:
a form feed and six empty lines, or a top margin at the head of a new file.
Then it asks whether to print, and sends the file to the first parallel
printer (or the device that WENDRAK_LPT1 names), so that the first text
line prints on line 7 of the form.
.
It draws its own 80-column screen on the terminal and reads single keys,
and also runs with its input and output redirected.")

# What Debian expects beside the files: the manual page compressed, the
# copyright file, the changelog and lintian's overrides
# (cmake/debian_layout.cmake).
configure_file(cmake/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
set(CPACK_WENDRAK_DEBIAN_FILES ${CMAKE_SOURCE_DIR}/cmake/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog)
set(CPACK_WENDRAK_LINTIAN_OVERRIDES ${CMAKE_SOURCE_DIR}/cmake/debian/lintian-overrides)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/debian_layout.cmake)

include(CPack)
