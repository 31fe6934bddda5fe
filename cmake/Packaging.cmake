# The Debian package: `cmake --build --preset release --target package`.
include(GNUInstallDirs)

install(TARGETS veltrana RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The system-wide configuration the program falls back to when none sits beside it.
install(FILES ${PROJECT_SOURCE_DIR}/config/security.example.json
        DESTINATION /etc/veltrana RENAME security.json PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${PROJECT_SOURCE_DIR}/config/security.example.json ${PROJECT_SOURCE_DIR}/config/security.schema.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/veltrana/examples)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/veltrana.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/veltrana.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/veltrana)

# Debian wants the changelog compressed, reproducibly (no name or time stamp in the gzip header).
# So does it want the manual page.
set(veltrana_changelog ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
set(veltrana_manpage ${PROJECT_BINARY_DIR}/packaging/veltrana.1.gz)
add_custom_command(OUTPUT ${veltrana_changelog} ${veltrana_manpage}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
                   COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${veltrana_changelog}
                   COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/veltrana.1 > ${veltrana_manpage}
                   DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_SOURCE_DIR}/packaging/veltrana.1
                   VERBATIM)
add_custom_target(veltrana_packaging_docs ALL DEPENDS ${veltrana_changelog} ${veltrana_manpage})
install(FILES ${veltrana_changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/veltrana)
install(FILES ${veltrana_manpage} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

file(WRITE ${PROJECT_BINARY_DIR}/packaging/conffiles "/etc/veltrana/security.json\n")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veltrana)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Veltrana Developers <dev@veltrana.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "locked-down full-screen browser for assessment sessions")
set(CPACK_PACKAGE_DESCRIPTION
    "Veltrana turns a machine into a locked-down, full-screen browser for one
candidate's assessment or practice session: machine checks before the session,
one web view limited to an HTTPS host allow-list under a watermark, blocked
system shortcuts and a JSON Lines security event log.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Read aloud speaks through speech-dispatcher.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-speech-speechd-plugin, speech-dispatcher-espeak-ng")
# postinst makes /var/log/veltrana (root, 1733) for the starter configuration's securityLogPath.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/conffiles ${PROJECT_SOURCE_DIR}/packaging/postinst
                                       ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_WARN_ON_ABSOLUTE_INSTALL_DESTINATION OFF)
include(CPack)
