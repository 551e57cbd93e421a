# `cmake --build build --target package`: a Debian package,
# orx_<version>_<arch>.deb, of what `cmake --install` puts in place
# (cmake/install.cmake) under /usr: the programs stripped, the manual pages
# compressed, the units in /lib/systemd/system and the logrotate snippet in
# /etc/logrotate.d (kept as a configuration file).  Its library
# dependencies come from dpkg-shlibdeps (package dpkg-dev); it has no
# maintainer scripts: the user ftn and /var/spool/ftn are Debian's binkd
# package's, and systemd makes /var/log/orx when the service first starts.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orx)
# The version the program's banner shows.
set(CPACK_PACKAGE_VERSION 1.00)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "netmail packer, router and bundler for FidoNet-technology nodes")
set(CPACK_PACKAGE_DESCRIPTION "ORX runs beside the mailer (binkd) from a systemd timer: in one pass it
packs the netmail of *.MSG folders, Squish and JAM bases into packets in
the BinkleyTerm-style outbound, routes and bundles them with an external
archiver, moves flow files and creates polls.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "binkd")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "zip, unzip")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "ORX maintainers <orx@example.org>" CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
