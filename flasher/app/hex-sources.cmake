# The HEX reader and the check of a whole HEX file: the flasher's image library and the build's
# firmware embedder (built apart for the build machine in a cross build) compile the same files.
set(TINDRA_HEX_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FirmwareImage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HexFileCheck.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HexLines.cpp)
