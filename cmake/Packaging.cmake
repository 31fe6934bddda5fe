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

# What deploying takes, laid out as in the source tree so the documents' links between each other
# still hold: the documents and the rsyslog recipe under the package's doc directory, and the kiosk
# session's files in /usr/share/veltrana/kiosk/, where its README says they are.
set(veltrana_doc ${CMAKE_INSTALL_DATADIR}/doc/veltrana)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${veltrana_doc})
file(GLOB veltrana_docs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${veltrana_docs} ${PROJECT_SOURCE_DIR}/docs/tracker-openapi.yaml DESTINATION ${veltrana_doc}/docs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/screenshots DESTINATION ${veltrana_doc}/docs FILES_MATCHING PATTERN "*.png")
install(FILES ${PROJECT_SOURCE_DIR}/deploy/rsyslog/README.md ${PROJECT_SOURCE_DIR}/deploy/rsyslog/60-veltrana-collect.conf
              ${PROJECT_SOURCE_DIR}/deploy/rsyslog/60-veltrana-forward.conf
        DESTINATION ${veltrana_doc}/deploy/rsyslog)
install(FILES ${PROJECT_SOURCE_DIR}/deploy/linux-kiosk/README.md DESTINATION ${veltrana_doc}/deploy/linux-kiosk)
install(FILES ${PROJECT_SOURCE_DIR}/deploy/linux-kiosk/rc.xml ${PROJECT_SOURCE_DIR}/deploy/linux-kiosk/kiosk.json
              ${PROJECT_SOURCE_DIR}/deploy/linux-kiosk/50-veltrana-kiosk.conf
              ${PROJECT_SOURCE_DIR}/deploy/linux-kiosk/veltrana-kiosk@.service
        DESTINATION ${CMAKE_INSTALL_DATADIR}/veltrana/kiosk)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/deploy/linux-kiosk/veltrana-kiosk-session
                 ${PROJECT_SOURCE_DIR}/deploy/linux-kiosk/veltrana-kiosk-x
        DESTINATION ${CMAKE_INSTALL_DATADIR}/veltrana/kiosk)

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
# The watermark shows the candidate identifier, which may be written in Chinese, Japanese or Korean;
# without a font that covers them its characters are drawn as boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei")
# postinst makes /var/log/veltrana (root, 1733) for the starter configuration's securityLogPath.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/conffiles ${PROJECT_SOURCE_DIR}/packaging/postinst
                                       ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_WARN_ON_ABSOLUTE_INSTALL_DESTINATION OFF)
include(CPack)
