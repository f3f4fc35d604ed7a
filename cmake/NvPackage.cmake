# The Debian package "norvastel", made by CPack from the install rules:
#   cpack -G DEB --config <build>/CPackConfig.cmake
# Its dependencies are found by dpkg-shlibdeps from the libraries the programs
# link (qpdf, Poppler, the C++ runtime); without it, the Debian 12 names of
# the libraries that the programs link today are written out.
set(NV_PACKAGE_MAINTAINER "Norvastel <maintainers@norvastel.example>"
    CACHE STRING "Maintainer field of the Debian package")

# Debian wants a changelog beside the copyright in every package.
set(NV_DOC_STAGE ${CMAKE_BINARY_DIR}/share/doc/norvastel)
configure_file(${CMAKE_SOURCE_DIR}/doc/changelog.Debian.in ${NV_DOC_STAGE}/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${NV_DOC_STAGE}/changelog.Debian.gz
  COMMAND ${NV_GZIP} -9 -n -c ${NV_DOC_STAGE}/changelog.Debian > ${NV_DOC_STAGE}/changelog.Debian.gz
  DEPENDS ${NV_DOC_STAGE}/changelog.Debian
  VERBATIM)
add_custom_target(nv_package_changelog ALL DEPENDS ${NV_DOC_STAGE}/changelog.Debian.gz)
install(FILES ${NV_DOC_STAGE}/changelog.Debian.gz DESTINATION share/doc/norvastel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME norvastel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Norvastel)
set(CPACK_PACKAGE_CONTACT ${NV_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch PDF security: passwords and permissions for folders of PDF files")
set(CPACK_PACKAGE_DESCRIPTION
    "nvdriver puts passwords and permissions on every PDF file of a folder\n"
    "that matches a file mask, and on request page thumbnails and a\n"
    "linearized layout. The files are secured in place by pdfhost, a\n"
    "headless PDF host over qpdf and Poppler, through the Norvastel\n"
    "plug-in. Every file and every error is logged.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The class registration is written with the final prefix: install into
# DESTDIR with CMAKE_INSTALL_PREFIX=/usr rather than into a staging prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME norvastel)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${NV_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
find_program(NV_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NV_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqpdf29, libpoppler126, libstdc++6, libgcc-s1, libc6")
endif()

include(CPack)
