# The Debian package (scripts/package): what `cmake --install` puts under /usr, with the
# libraries' packages found by dpkg-shlibdeps and the helpers the programs call recommended.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orbisend)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Orbisend developers")
set(CPACK_PACKAGE_CONTACT "The Orbisend developers <orbisend@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "send photos, videos and contacts to a nearby device")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "send photos, videos and contacts to a nearby device
 Orbisend moves photos, videos and address-book contacts from one device to
 another nearby device over a direct, encrypted link, with no server in
 between. The receiving side asks before it accepts and stores pictures and
 videos in the user's Pictures folder, contacts in its address book.
 .
 This package holds the window (orbisend) and the command line (orbisend-cli).")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# ffmpeg: video frames for thumbnails; xdg-utils: opening addresses and mail; xdg-user-dirs:
# the Pictures folder's name; the image plugins: WebP and TIFF photos; qt6-wayland: Wayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg, xdg-utils, xdg-user-dirs, qt6-image-formats-plugins, qt6-wayland")
# The package installs what the install rules name; building every test first is not needed.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
