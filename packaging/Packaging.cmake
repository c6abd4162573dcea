# SPDX-License-Identifier: MIT
# What `cmake --install` and the Debian package add to the two programs: the desktop entry, its
# icons and AppStream metadata, the manual pages (checked as they are built), the bash
# completion, README and licence. Included at the end of the top-level CMakeLists.txt, after
# every target's own install rules, because CPack takes the install rules as they stand when it
# is included.

include(GNUInstallDirs)

set(LEAFLOOM_APP_ID org.leafloom.Leafloom)
set(LEAFLOOM_SPDX_LICENSE MIT)
set(LEAFLOOM_MAINTAINER "The Leafloom authors <authors@leafloom.invalid>"
    CACHE STRING "Maintainer field of the Debian package: a name and <address>")
# Spelled out rather than CMAKE_INSTALL_DOCDIR, which would follow the project's capital L.
set(LEAFLOOM_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/leafloom)

set(_pkg_src ${PROJECT_SOURCE_DIR}/packaging)
set(_pkg_out ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${_pkg_out})

# ---- Manual pages: scdoc sources, checked by man's own warnings, compressed for man1/ --------

find_program(SCDOC_EXECUTABLE scdoc REQUIRED)
find_program(MAN_EXECUTABLE man REQUIRED)
find_program(GZIP_EXECUTABLE gzip REQUIRED)

set(_man_pages leafloom-cli.1)
if(LEAFLOOM_BUILD_APP)
  list(APPEND _man_pages leafloom.1)
endif()
set(_man_outputs)
foreach(page ${_man_pages})
  add_custom_command(
    OUTPUT ${_pkg_out}/${page}.gz
    COMMAND ${CMAKE_COMMAND} -DSCDOC=${SCDOC_EXECUTABLE} -DMAN=${MAN_EXECUTABLE}
            -DGZIP=${GZIP_EXECUTABLE} -DSOURCE=${_pkg_src}/man/${page}.scd
            -DOUTPUT=${_pkg_out}/${page} -P ${_pkg_src}/BuildManPage.cmake
    DEPENDS ${_pkg_src}/man/${page}.scd ${_pkg_src}/BuildManPage.cmake
    COMMENT "Manual page ${page}"
    VERBATIM)
  list(APPEND _man_outputs ${_pkg_out}/${page}.gz)
endforeach()
add_custom_target(leafloom_man_pages ALL DEPENDS ${_man_outputs})
install(FILES ${_man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# ---- Shell completion: where bash-completion looks, under /usr as under /usr/local ----------

install(FILES ${_pkg_src}/completion/leafloom-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME leafloom-cli)

# ---- The window's desktop entry, icons and metadata ----------------------------------------

if(LEAFLOOM_BUILD_APP)
  install(FILES ${_pkg_src}/${LEAFLOOM_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  configure_file(${_pkg_src}/${LEAFLOOM_APP_ID}.metainfo.xml
                 ${_pkg_out}/${LEAFLOOM_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${_pkg_out}/${LEAFLOOM_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  foreach(size 16 32 48 64 128 256)
    install(FILES ${_pkg_src}/icons/${size}x${size}/leafloom.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()

# ---- Documents: README, the licence, and its Debian forms ----------------------------------

# Debian looks for the licence as a machine-readable `copyright` file and for a compressed
# changelog beside it; both are made from the files kept at the top.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE _licence)
string(REGEX REPLACE "\n+$" "" _licence "${_licence}")
string(REGEX MATCH "Copyright \\(c\\) [^\n]*" _copyright_line "${_licence}")
string(REGEX REPLACE "^Copyright \\(c\\) " "" _copyright_holder "${_copyright_line}")
string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" _licence_body "${_licence}")
string(REGEX REPLACE "\n\n" "\n.\n" _licence_body "${_licence_body}")
string(REGEX REPLACE "\n" "\n " _licence_body "${_licence_body}")
file(WRITE ${_pkg_out}/copyright.tmp
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: Leafloom\n"
  "\n"
  "Files: *\n"
  "Copyright: ${_copyright_holder}\n"
  "License: ${LEAFLOOM_SPDX_LICENSE}\n"
  " ${_licence_body}\n")
configure_file(${_pkg_out}/copyright.tmp ${_pkg_out}/copyright COPYONLY)

configure_file(${_pkg_src}/debian/changelog.in ${_pkg_out}/changelog @ONLY)
add_custom_command(
  OUTPUT ${_pkg_out}/changelog.gz
  COMMAND ${GZIP_EXECUTABLE} -9nf -k ${_pkg_out}/changelog
  DEPENDS ${_pkg_out}/changelog
  VERBATIM)
add_custom_target(leafloom_changelog ALL DEPENDS ${_pkg_out}/changelog.gz)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${_pkg_out}/copyright ${_pkg_out}/changelog.gz
        DESTINATION ${LEAFLOOM_DOCDIR})

# ---- The Debian package --------------------------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME leafloom)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Leafloom authors")
set(CPACK_PACKAGE_CONTACT "${LEAFLOOM_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LEAFLOOM_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from the binaries. The default face "宋体" is found through fontconfig in
# AR PL UMing CN, or else in WenQuanYi Bitmap Song; Debian lets no package depend on an X font
# package, so the bitmap fallback is recommended instead.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-arphic-uming")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xfonts-wqy")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn plain-text novels into animated GIF e-books for phones")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Leafloom wraps a text book to a phone's screen, paginates it and draws each
page in blue on white as one frame of a looping animated GIF, for phones that
show animated GIFs but have no e-book reader. Books may be UTF-8, GBK/GB18030,
Big5 or any encoding iconv knows; long books can be split into volumes.
.
The package holds the Qt window (leafloom), which shows the pages on a phone
while they are made, and the command-line tool (leafloom-cli).")
include(CPack)
