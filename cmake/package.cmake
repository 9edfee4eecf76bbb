# The Debian package, made by `cpack` from the install tree (scripts/package
# runs it): everything under /usr, the shared-library dependencies worked out
# by dpkg-shlibdeps from the binaries themselves.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "quillmark-lite")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Quillmark Lite developers")
set(CPACK_PACKAGE_CONTACT "The Quillmark Lite developers <maintainers@quillmark.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# One line per control-file line; cpack indents them.
set(CPACK_PACKAGE_DESCRIPTION [=[
Quillmark Lite shows where AI coding agents retry, stall or fail, what they
cost and how their sessions unfold. A local manager collects the agents'
activity logs into SQLite and serves them on 127.0.0.1; the desktop
application starts it and shows the dashboard, the tasks and the MCP
configuration. The manager can also run alone as a systemd user service
(systemctl --user enable --now quillmark-lite).]=])
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT") # quillmark-lite_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION "devel")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUILLMARK_WEBSITE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: the toolkit finds its
# display through platform plugins (X11 is in libqt6gui6, Wayland is its own
# package), emoji in titles are drawn with a system font found by name, and
# the admin token goes to a Secret Service when there is one.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, fonts-noto-color-emoji")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-keyring")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE "xz")

include(CPack)
