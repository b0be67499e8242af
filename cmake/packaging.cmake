# Debian package of the kit: cpack -G DEB in a release build (scripts/package). Its name, version,
# vendor, maintainer and texts are the kit description's (kit/CMakeLists.txt installs the files
# under the same name).
set(CPACK_PACKAGE_NAME ${KIT_NAME})
set(CPACK_PACKAGE_VERSION ${KIT_VERSION})
set(CPACK_PACKAGE_VENDOR "${KIT_PUBLISHER}")
set(CPACK_PACKAGE_CONTACT "${TINDRA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${KIT_SUMMARY}")

# The long description's lines stay within 72 columns whatever the product's name. Taken apart at
# its blanks by hand: as a list, a bracket in the name would keep words together.
set(description_rest "${KIT_PRODUCT}: a page wizard that finds the device on its USB serial \
bridge and updates its firmware with the flasher that carries it. A udev rule makes the bridge \
usable for the logged-in user, and the wizard runs from a copy in the user's data folder. For \
technicians, tindra-cli updates several devices at once and checks firmware files and the \
wizard's page scripts.")
set(description "")
set(description_line "")
while(NOT description_rest STREQUAL "")
    string(FIND "${description_rest}" " " blank)
    if(blank EQUAL -1)
        set(word "${description_rest}")
        set(description_rest "")
    else()
        string(SUBSTRING "${description_rest}" 0 ${blank} word)
        math(EXPR blank "${blank} + 1")
        string(SUBSTRING "${description_rest}" ${blank} -1 description_rest)
    endif()
    string(LENGTH "${description_line} ${word}" width)
    if(description_line STREQUAL "")
        set(description_line "${word}")
    elseif(width GREATER 72)
        string(APPEND description "${description_line}\n")
        set(description_line "${word}")
    else()
        string(APPEND description_line " ${word}")
    endif()
endwhile()
set(CPACK_PACKAGE_DESCRIPTION "${description}${description_line}")

set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The configure step applies the packaged udev rule to bridges plugged in before the package came.
configure_file(${PROJECT_SOURCE_DIR}/kit/linux/postinst.in ${CMAKE_BINARY_DIR}/package-control/postinst
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                      WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/package-control/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Loaded as plugins, so the library scan cannot see them: JPEG is built into Qt, TIFF is not;
# tindra-cli's records go through the SQLite driver, and PostgreSQL's client library, which
# tindra-cli loads only when a PostgreSQL target is named.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-image-formats-plugins, libqt6sql6-sqlite, libpq5")
# Every kit's package carries /usr/bin/tindra-cli, with the firmware of its own kit built in, so
# two makers' packages cannot share it: declared, apt offers to remove the other kit instead of
# dpkg stopping half-way on the file both hold.
set(CPACK_DEBIAN_PACKAGE_PROVIDES tindra-cli)
set(CPACK_DEBIAN_PACKAGE_CONFLICTS tindra-cli)
include(CPack)
