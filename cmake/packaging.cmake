# Installation and the Debian package: the program and its manual page, nothing else.
include(GNUInstallDirs)

if(TARGET lantern)
  install(TARGETS lantern RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Manual pages are installed compressed, as Debian's man-db expects them; -n keeps the
# file's name and time out of it, so the same page gives the same bytes.
set(LANTERN_MANPAGE ${CMAKE_BINARY_DIR}/lantern.1.gz)
add_custom_command(OUTPUT ${LANTERN_MANPAGE}
  COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/docs/lantern.1 > ${LANTERN_MANPAGE}
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/lantern.1
  COMMENT "Compressing the manual page")
add_custom_target(lantern_manpage ALL DEPENDS ${LANTERN_MANPAGE})
install(FILES ${LANTERN_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME lantern)
set(CPACK_PACKAGE_VENDOR "The Lantern team")
set(CPACK_PACKAGE_CONTACT "The Lantern team <lantern@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen text-mode sales presentation with a commission calculator")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The QUILLSTREAM service presented as it ran on a PC text screen: a title, a menu of\n"
    "fourteen topics whose pages paint as the highlight moves, help pages, and a What-if?\n"
    "commission calculator, in any terminal of 80 x 24 or more. It can run itself as an\n"
    "unattended tour, and the calculator also answers on the command line.")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The libraries the program links (tinfo, the C and C++ run times), as
# dpkg-shlibdeps finds them; the extra terminal descriptions serve terminals beyond the
# common ones.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ncurses-term)
include(CPack)
