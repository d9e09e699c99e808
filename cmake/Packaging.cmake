# The Debian package: `cpack -G DEB` in a build folder packs what `cmake --install` installs (both
# programs, the desktop entry, the icons and the manual pages), with Depends worked out from the
# shared libraries the programs link against (dpkg-shlibdeps, from dpkg-dev).
set(CPACK_PACKAGE_NAME vexlorn)
set(CPACK_PACKAGE_VENDOR "Vexlorn")
set(CPACK_PACKAGE_CONTACT "Vexlorn maintainers <maintainers@vexlorn.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "tells whether a memory card or USB stick really holds its capacity")
set(CPACK_PACKAGE_DESCRIPTION
    "Vexlorn fills a removable medium (TF/microSD card, SD card, USB stick) with test files, has\n\
the user eject and re-insert it, reads everything back and tells whether the medium stores as\n\
much as it accepts, catching counterfeit cards that wrap or drop what does not fit. Its texts are\n\
in Chinese. The package holds the window program Vexlorn and the command line vexlorn-cli, which\n\
can also write a JSON report and an SVG picture of where the data went.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The texts are Chinese: without a CJK font they show as boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-zenhei")
# A desktop user's quick check goes through the disk service.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "udisks2")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)

include(CPack)
