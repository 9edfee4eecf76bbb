# How Quillmark Lite is installed: `cmake --install build --prefix P` lays out
# P/bin/quillmark-lite-desktop and P/libexec/quillmark-lite with the desktop
# entry, icons, AppStream metadata, man pages, licences and the systemd user
# unit; cmake/package.cmake turns the same tree into a Debian package.
include(GNUInstallDirs)

set(QUILLMARK_PROJECT_LICENSE "LicenseRef-proprietary" CACHE STRING
  "SPDX expression for the project's licence, as the AppStream metadata states it")
set(QUILLMARK_WEBSITE_URL "https://quillmark.app" CACHE STRING
  "The project's web site; its /screenshots/ folder holds a copy of docs/screenshots/")

set(quillmark_packaging "${PROJECT_SOURCE_DIR}/packaging")
set(quillmark_docdir "${CMAKE_INSTALL_DATADIR}/doc/quillmark-lite")

# The application looks for the manager at <its own folder>/../libexec, so
# both folders are fixed rather than taken from GNUInstallDirs.
install(TARGETS quillmark-lite-desktop RUNTIME DESTINATION bin)
install(TARGETS quillmark-lite RUNTIME DESTINATION libexec)

# Fonts, images and the price database are compiled into the programs; what
# ships beside them is their licences with a summary in Debian's copyright
# format.
install(FILES
    "${PROJECT_SOURCE_DIR}/app/assets/fonts/PlusJakartaSans-OFL.txt"
    "${PROJECT_SOURCE_DIR}/app/assets/fonts/JetBrainsMono-LICENSE.txt"
    "${PROJECT_SOURCE_DIR}/app/assets/fonts/MaterialIcons-LICENSE.txt"
  DESTINATION "${quillmark_docdir}/licenses")
install(FILES "${PROJECT_SOURCE_DIR}/manager/data/prices/LICENSE.txt"
  DESTINATION "${quillmark_docdir}/licenses" RENAME genai-prices-LICENSE.txt)
install(FILES "${quillmark_packaging}/copyright" DESTINATION "${quillmark_docdir}")

# Icons in the hicolor theme, named after the desktop entry: the logo drawn
# as SVG, and the logo itself with its smaller renderings.
install(FILES "${quillmark_packaging}/icons/quillmark-lite.svg"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
  RENAME "${QUILLMARK_APP_ID}.svg")
install(FILES "${PROJECT_SOURCE_DIR}/app/assets/quillmark-logo.png"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps"
  RENAME "${QUILLMARK_APP_ID}.png")
foreach(size IN ITEMS 16 24 32 48 64 128)
  install(FILES "${quillmark_packaging}/icons/quillmark-lite-${size}.png"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
    RENAME "${QUILLMARK_APP_ID}.png")
endforeach()

# AppStream metadata: it names no installed path, so it is written now.
configure_file("${quillmark_packaging}/quillmark-lite.metainfo.xml.in"
  "${CMAKE_BINARY_DIR}/packaging/${QUILLMARK_APP_ID}.metainfo.xml" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/packaging/${QUILLMARK_APP_ID}.metainfo.xml"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

# The release notes live once, in the metadata; the changelog beside the
# licences is made from them.
find_program(APPSTREAMCLI_PROGRAM appstreamcli)
if(APPSTREAMCLI_PROGRAM)
  set(quillmark_changelog "${CMAKE_BINARY_DIR}/packaging/changelog")
  add_custom_command(OUTPUT "${quillmark_changelog}.gz"
    COMMAND "${APPSTREAMCLI_PROGRAM}" metainfo-to-news --format=text
            "${CMAKE_BINARY_DIR}/packaging/${QUILLMARK_APP_ID}.metainfo.xml" "${quillmark_changelog}"
    COMMAND gzip -9nf "${quillmark_changelog}"
    DEPENDS "${CMAKE_BINARY_DIR}/packaging/${QUILLMARK_APP_ID}.metainfo.xml"
    COMMENT "Writing the changelog from the AppStream releases"
    VERBATIM)
  add_custom_target(quillmark_changelog ALL DEPENDS "${quillmark_changelog}.gz")
  install(FILES "${quillmark_changelog}.gz" DESTINATION "${quillmark_docdir}")
else()
  message(WARNING "appstreamcli not found: no changelog is installed (scripts/bootstrap installs it)")
endif()

# The desktop entry and the user unit name the installed programs by their
# absolute paths. The prefix is only known at install time (`--prefix`, or
# /usr when cpack stages the package), so they are written then, into the
# build tree, and installed from there like any other file.
function(quillmark_install_with_prefix template name destination)
  set(staged "${CMAKE_BINARY_DIR}/packaging/install-time/${name}")
  install(CODE "
    set(QUILLMARK_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(QUILLMARK_APP_ID \"${QUILLMARK_APP_ID}\")
    configure_file(\"${template}\" \"${staged}\" @ONLY)")
  install(FILES "${staged}" DESTINATION "${destination}")
endfunction()
quillmark_install_with_prefix("${quillmark_packaging}/quillmark-lite.desktop.in"
  "${QUILLMARK_APP_ID}.desktop" "${CMAKE_INSTALL_DATADIR}/applications")
# systemd reads user units from <prefix>/lib/systemd/user for /usr and
# /usr/local; other prefixes need a link or `systemctl --user link`.
quillmark_install_with_prefix("${quillmark_packaging}/quillmark-lite.service.in"
  "quillmark-lite.service" "lib/systemd/user")

# Man pages, made from the programs' own --help and --version so that they
# cannot drift from them. help2man takes further usage lines only in the
# "  or:  program ..." form and continued paragraphs only on one line, so the
# help passes through a small filter on its way.
find_program(HELP2MAN_PROGRAM help2man)
function(quillmark_man_page program summary)
  set(page "${CMAKE_BINARY_DIR}/man/${program}.1")
  set(filter "${CMAKE_BINARY_DIR}/man/${program}-help")
  file(GENERATE OUTPUT "${filter}"
    CONTENT "#!/bin/sh
if [ \"$1\" = --help ]; then
  '$<TARGET_FILE:${program}>' --help |
    sed -E -e 's/^ {7}(${program} )/  or:  \\1/' -e ':a;N;$!ba;s/\\n {5}([^ ])/ \\1/g'
else
  exec '$<TARGET_FILE:${program}>' \"$@\"
fi
"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
  add_custom_command(OUTPUT "${page}.gz"
    COMMAND "${HELP2MAN_PROGRAM}" --no-info --section=1 "--name=${summary}"
            "--include=${quillmark_packaging}/man/${program}.h2m" "--output=${page}" "${filter}"
    COMMAND gzip -9nf "${page}"
    DEPENDS ${program} "${filter}" "${quillmark_packaging}/man/${program}.h2m"
    COMMENT "Writing the man page of ${program}"
    VERBATIM)
  set(quillmark_man_pages ${quillmark_man_pages} "${page}.gz" PARENT_SCOPE)
endfunction()

if(HELP2MAN_PROGRAM)
  set(quillmark_man_pages)
  quillmark_man_page(quillmark-lite-desktop
    "see how AI coding agents work: retries, stalls, failures and cost")
  quillmark_man_page(quillmark-lite
    "the Quillmark Lite manager, which collects AI coding agents' logs and serves them locally")
  add_custom_target(quillmark_man_pages ALL DEPENDS ${quillmark_man_pages})
  install(FILES ${quillmark_man_pages} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
else()
  message(WARNING "help2man not found: the man pages are not built (scripts/bootstrap installs it)")
endif()

include("${CMAKE_CURRENT_LIST_DIR}/package.cmake")
