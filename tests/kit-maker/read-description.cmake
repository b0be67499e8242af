cmake_minimum_required(VERSION 3.25)
# Reads a kit description as the build does and prints what it took, one "KEY=value" line each:
#   cmake -DROOT=<source> -DFILE=kit.ini [-DICON=<folder>] -P read-description.cmake
# With ICON, also makes the kit's icon into that folder (cmake/kit-icon.cmake).
include(${ROOT}/cmake/kit-description.cmake)
kit_read_description("${FILE}")
foreach(name KIT_NAME KIT_PRODUCT KIT_PUBLISHER KIT_CONTACT KIT_VERSION KIT_VERSION_NUMBERS
             KIT_SUMMARY KIT_BRIDGES KIT_DESC_FIRMWARE KIT_DESC_PAGES KIT_DESC_PICTURES
             KIT_DESC_ICON KIT_DESC_DRIVERS KIT_DESC_DRIVER64 KIT_DESC_DRIVER32
             KIT_DESC_PAGE_ENCODING)
    message(STATUS "${name}=${${name}}")
endforeach()
if(ICON)
    include(${ROOT}/cmake/kit-icon.cmake)
    kit_make_icon("${KIT_DESC_ICON}" "${ICON}")
endif()
