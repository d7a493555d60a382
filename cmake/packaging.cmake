# Installation and the Debian package: the program, its manual page, the package's copyright
# and changelog, the systemd unit that runs it at a booth and the one that serves it to web
# browsers with its defaults, nothing else.
include(GNUInstallDirs)

# The program is installed stripped, however the install is run (cmake --install with or
# without --strip, cpack): its debug information stays in the build folder.
install(CODE "set(CMAKE_INSTALL_DO_STRIP TRUE)")
if(TARGET lantern)
  install(TARGETS lantern RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Its web server and its export, programs of their own that --serve and --export hand over to.
  install(TARGETS lantern-serve lantern-export RUNTIME DESTINATION ${LANTERN_HELPERS_DIR})
endif()

# The manual page and the changelog are installed compressed, as Debian expects them; -n
# keeps the file's name and time out of it, so the same text gives the same bytes.
set(LANTERN_MANPAGE ${CMAKE_BINARY_DIR}/lantern.1.gz)
set(LANTERN_CHANGELOG ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${LANTERN_MANPAGE}
  COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/docs/lantern.1 > ${LANTERN_MANPAGE}
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/lantern.1
  COMMENT "Compressing the manual page")
add_custom_command(OUTPUT ${LANTERN_CHANGELOG}
  COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/cmake/debian/changelog > ${LANTERN_CHANGELOG}
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/debian/changelog
  COMMENT "Compressing the changelog")
add_custom_target(lantern_docs ALL DEPENDS ${LANTERN_MANPAGE} ${LANTERN_CHANGELOG})
install(FILES ${LANTERN_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The version is native (1.0.0, no Debian revision): the project is its own upstream, so its
# changelog is changelog.gz.
install(FILES ${LANTERN_CHANGELOG} ${CMAKE_SOURCE_DIR}/cmake/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# lantern-kiosk@.service, the program on a console tty in its kiosk mode: written at install
# time, so that it names the program where this installation puts it (--prefix included), into
# PREFIX/lib/systemd/system, where systemd looks for the units of /usr and /usr/local.
set(LANTERN_KIOSK_UNIT_IN ${CMAKE_SOURCE_DIR}/systemd/lantern-kiosk@.service.in)
install(CODE "
  set(LANTERN_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  set(unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/lantern-kiosk@.service\")
  message(STATUS \"Installing: \${unit}\")
  configure_file(\"${LANTERN_KIOSK_UNIT_IN}\" \"\${unit}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${unit}\")
")

# lantern-serve.service, the server as a sandboxed service, likewise; its options in a commented
# file of defaults in /etc/default (PREFIX/etc/default for any prefix but /usr), which the
# package keeps as a conffile: the operator's edits outlive an upgrade.
set(LANTERN_SERVE_UNIT_IN ${CMAKE_SOURCE_DIR}/systemd/lantern-serve.service.in)
set(LANTERN_SERVE_DEFAULTS_IN ${CMAKE_SOURCE_DIR}/systemd/lantern-serve.default)
install(CODE "
  set(LANTERN_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(LANTERN_SERVE_DEFAULTS /etc/default/lantern-serve)
  else()
    set(LANTERN_SERVE_DEFAULTS \"\${CMAKE_INSTALL_PREFIX}/etc/default/lantern-serve\")
  endif()
  set(unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/lantern-serve.service\")
  message(STATUS \"Installing: \${unit}\")
  configure_file(\"${LANTERN_SERVE_UNIT_IN}\" \"\${unit}\" @ONLY)
  set(defaults \"\$ENV{DESTDIR}\${LANTERN_SERVE_DEFAULTS}\")
  message(STATUS \"Installing: \${defaults}\")
  configure_file(\"${LANTERN_SERVE_DEFAULTS_IN}\" \"\${defaults}\" COPYONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${unit}\" \"\${defaults}\")
")
# The sample of nginx in front of two servers, as the tests run it.
install(FILES ${CMAKE_SOURCE_DIR}/docs/nginx/lantern.conf DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/nginx)
file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles "/etc/default/lantern-serve\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/conffiles)

set(CPACK_PACKAGE_NAME lantern)
set(CPACK_PACKAGE_VENDOR "The Lantern team")
set(CPACK_PACKAGE_CONTACT "The Lantern team <team@lantern-presentation.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen text-mode sales presentation with a commission calculator")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Lantern shows the QUILLSTREAM on-line shopping service as a sales\n"
    "presentation ran on a PC text screen: a title, a menu of fourteen topics\n"
    "whose pages paint as the highlight moves, help pages, and a What-if?\n"
    "calculator of the commissions its plan pays. It runs in any terminal of\n"
    "80 x 24 or more, and takes the mouse where the terminal passes it on.\n"
    ".\n"
    "It can also walk itself as an unattended tour, answer the calculator on\n"
    "the command line (as text or JSON), write every screen as text, HTML and\n"
    "PNG with a printable handout, and serve the presentation to web browsers,\n"
    "a program of its own for every visitor.")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The libraries the program links (tinfo, libpng, zlib, the C and C++ run times), as
# dpkg-shlibdeps finds them; the extra terminal descriptions serve terminals beyond the
# common ones.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The export's PDF library is loaded by its soname when a handout is made, so dpkg-shlibdeps
# does not see it: its package is named here.
if(LANTERN_HPDF_SONAME MATCHES "^libhpdf-([0-9.]+)\\.so")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libhpdf-${CMAKE_MATCH_1}")
endif()
# So is the system-call filter's library, loaded by a server's session.
if(LANTERN_SECCOMP_SONAME MATCHES "^libseccomp\\.so\\.([0-9]+)$")
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libseccomp${CMAKE_MATCH_1}")
endif()
# And the screen mirror's, loaded by the server.
if(LANTERN_VTERM_SONAME MATCHES "^libvterm\\.so\\.([0-9]+)$")
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libvterm${CMAKE_MATCH_1}")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ncurses-term)
include(CPack)
