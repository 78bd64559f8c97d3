# `cmake --install BUILD --prefix DIR` puts the program in DIR/bin, its
# manual page in DIR/share/man/man1 and the README, the pages of docs/ and
# the sample report in DIR/share/doc/wendrak; the Debian package is made from the same rules.
include(GNUInstallDirs)

add_subdirectory(docs)

install(TARGETS wendrak RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/docs/wendrak.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md examples/report.txt DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The README links the pages and shows the screens from here.
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.svg" PATTERN tools EXCLUDE)

include(cmake/package.cmake)
if(WENDRAK_TESTS)
  add_subdirectory(tests/install)
endif()
