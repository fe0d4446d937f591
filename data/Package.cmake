# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package: `cpack -G DEB` in a build directory. The programs run these Debian packages'
# tools: 7z (p7zip-full: Debian 12's 7zip package ships only 7zz), convert and identify
# (imagemagick), gs (ghostscript), bsdtar (libarchive-tools), pdfimages (poppler-utils) and mutool
# (mupdf-tools) for PDFs made of pictures, and the sRGB profile (icc-profiles-free) for CMYK pages.
# The libraries (Qt 6, libcanberra, the C++ runtime) come from dpkg-shlibdeps; Qt also needs its
# platform plugins to show a window and its SVG plugin to show the icon.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME inkfold)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Inkfold developers")
set(CPACK_PACKAGE_CONTACT "The Inkfold developers <inkfold@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "make comic book files smaller")
set(CPACK_PACKAGE_DESCRIPTION
    "Inkfold turns comic book archives (.cbz, .cbr, .cb7, .cbt) and PDF documents into smaller .cbz
archives by re-encoding their pictures (WebP by default) with ImageMagick, unpacking and packing
with 7-Zip and rendering PDFs with Ghostscript. It has a window (inkfold) and a command-line
program (inkfold-batch).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "p7zip-full, imagemagick, ghostscript, libarchive-tools, poppler-utils, mupdf-tools, icc-profiles-free")
if(INKFOLD_BUILD_GUI)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", qt6-qpa-plugins, libqt6svg6")
endif()
include(CPack)
