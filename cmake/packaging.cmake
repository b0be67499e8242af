# Debian package of the kit: cpack -G DEB in a release build (scripts/package).
set(CPACK_PACKAGE_NAME tindra-kit)
set(CPACK_PACKAGE_VENDOR "Tindra kit developers")
set(CPACK_PACKAGE_CONTACT "${TINDRA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware update kit for the Tindra device")
set(CPACK_PACKAGE_DESCRIPTION
    "A page wizard that finds the device on its USB serial bridge and updates\n\
its firmware with the flasher that carries it. A udev rule makes the bridge\n\
usable for the logged-in user; the wizard runs from a copy in the user's\n\
data folder. For technicians, tindra-cli updates several devices at once\n\
and checks firmware files and the wizard's page scripts.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The configure step applies the packaged udev rule to bridges plugged in before the package came.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/kit/linux/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Loaded as plugins, so the library scan cannot see them: JPEG is built into Qt, TIFF is not;
# tindra-cli's records go through the SQLite driver, and PostgreSQL's client library, which
# tindra-cli loads only when a PostgreSQL target is named.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-image-formats-plugins, libqt6sql6-sqlite, libpq5")
include(CPack)
