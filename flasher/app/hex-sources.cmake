# The HEX reader (here) and the check of a whole HEX file built on it (../hexfile, which the
# command line and the embedder link): the flasher's image library and the build's firmware
# embedder (built apart for the build machine in a cross build) compile the same files.
get_filename_component(TINDRA_HEX_FILE_DIR ${CMAKE_CURRENT_LIST_DIR}/../hexfile ABSOLUTE)
set(TINDRA_HEX_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FirmwareImage.cpp
    ${TINDRA_HEX_FILE_DIR}/HexFileCheck.cpp
    ${TINDRA_HEX_FILE_DIR}/HexLines.cpp)
set(TINDRA_HEX_INCLUDE_DIRS ${CMAKE_CURRENT_LIST_DIR} ${TINDRA_HEX_FILE_DIR})
