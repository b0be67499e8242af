# Firmware image: the HEX reader and result file, and the firmware lines built into the flasher.

set(KIT_EMBED_FIRMWARE_SCRIPT "${PROJECT_SOURCE_DIR}/cmake/EmbedFirmware.cmake"
    CACHE INTERNAL "Script that turns a HEX file into FirmwareLines")

# add_firmware_lines(<target> <hexfile>): a static library defining FirmwareLines and
# FirmwareLineCount from <hexfile>. The source is regenerated whenever the file changes, so a
# kit maker's replacement HEX file is picked up by the next build.
function(add_firmware_lines target hexfile)
    get_filename_component(hexfile "${hexfile}" ABSOLUTE)
    set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}_lines.cpp")
    add_custom_command(
        OUTPUT "${source}"
        COMMAND "${CMAKE_COMMAND}" "-DHEX_FILE=${hexfile}" "-DOUTPUT=${source}"
                -P "${KIT_EMBED_FIRMWARE_SCRIPT}"
        DEPENDS "${hexfile}" "${KIT_EMBED_FIRMWARE_SCRIPT}"
        COMMENT "Embedding firmware lines from ${hexfile}"
        VERBATIM)
    add_library(${target} STATIC "${source}")
    set_target_properties(${target} PROPERTIES AUTOMOC OFF)
endfunction()

add_firmware_lines(tindra_firmware "${TINDRA_FIRMWARE_HEX}")

# Plain C++ so that tests and variants can pair it with any firmware library.
add_library(tindra_image STATIC
    ${CMAKE_CURRENT_LIST_DIR}/FirmwareImage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StatusFile.cpp)
target_include_directories(tindra_image PUBLIC ${CMAKE_CURRENT_LIST_DIR})
set_target_properties(tindra_image PROPERTIES AUTOMOC OFF)
