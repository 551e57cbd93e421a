# What `cmake --install` puts in place (and so what the package holds): the
# programs, their manual pages, the systemd units and the logrotate snippet
# of packaging/, the README and the example node.

include(GNUInstallDirs)

# The programs and their manual pages (man/), named once here; the install
# of the pages, the package and the tests of both follow these lists.
set(ORX_PROGRAMS orx orx-post)
set(ORX_MANUAL_PAGES orx.1 orx-post.1)
# (The same as words, for the tests' compile definitions.)
string(REPLACE ";" " " ORX_PROGRAM_WORDS "${ORX_PROGRAMS}")
string(REPLACE ";" " " ORX_MANUAL_PAGE_WORDS "${ORX_MANUAL_PAGES}")

option(ORX_INSTALL_STRIP "cmake --install puts the programs in place without their debug sections, as with --strip" ON)
if(ORX_INSTALL_STRIP)
  install(CODE "set(CMAKE_INSTALL_DO_STRIP 1)")
endif()
install(TARGETS ${ORX_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/node DESTINATION ${CMAKE_INSTALL_DOCDIR} PATTERN ".keep" EXCLUDE)

# The manual pages and the units name the installed program by its path,
# which is known only when installing (`cmake --install --prefix` chooses
# it then): install_paths.cmake writes and installs them at that moment.
install(CODE "set(ORX_SOURCE_DIR [[${CMAKE_SOURCE_DIR}]])
set(ORX_WORK_DIR [[${CMAKE_BINARY_DIR}/install-paths]])
set(ORX_BINDIR [[${CMAKE_INSTALL_BINDIR}]])
set(ORX_MANDIR [[${CMAKE_INSTALL_MANDIR}]])
set(ORX_DOCDIR [[${CMAKE_INSTALL_DOCDIR}]])
set(ORX_MANUAL_PAGES [[${ORX_MANUAL_PAGES}]])")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install_paths.cmake)
