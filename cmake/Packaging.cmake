# The Debian package, made by CPack from the install rules: scripts/package-deb.sh runs it.
# Its Depends come from dpkg-shlibdeps reading the two programs' libraries; only what they
# load at run time, which no linker records, is named here.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velkora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Zemaworks)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "photo viewer for culling and rating a shoot")
# Installed under /usr with DESTDIR set to the staging folder, as for any staged install:
# the install rules then refresh nothing in the build machine's own folders, and no
# desktop cache lands in the package.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

execute_process(COMMAND dpkg --print-architecture
  OUTPUT_VARIABLE VELKORA_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT VELKORA_DEB_ARCH)
  set(VELKORA_DEB_ARCH amd64)
endif()
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VELKORA_DEB_ARCH})
set(CPACK_DEBIAN_FILE_NAME velkora_${PROJECT_VERSION}_${VELKORA_DEB_ARCH}.deb)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELKORA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's TIFF, WebP and TGA readers are plug-ins the decoder loads by format name.
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-image-formats-plugins)
# Links, mail and the file manager open through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
# The summary above is the first line of Description; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Velkora opens a folder of photos and pages through them full-window as fast
as the disk allows. Each picture is rated with a single key, from rejected to
five stars, and the rating is written into the picture file itself (XMP and
EXIF), where every other photo program sees it. The folder can be filtered by
rating, the best pictures copied away, the worst moved to the trash, and
pictures shared through Dropbox.
.
It reads JPEG, PNG, BMP, GIF, TIFF, WebP, TGA, Photoshop and JPEG 2000 pictures
and the RAW files of most cameras.
.
The package also holds velkora-rating-server, the community rating service the
viewers can be pointed at.")

include(CPack)
