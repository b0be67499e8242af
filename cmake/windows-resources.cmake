# The version resource and icon of every Windows program of ours. Windows shows both in a
# program's properties and on the desktop; virus scanners flag unsigned programs that carry
# neither and start other programs first.

# Who the version resource names as the company: the kit maker who hands the kit out.
set(TINDRA_COMPANY "Tindra kit developers"
    CACHE STRING "Company named in the version resource of the Windows programs")

# The resource compiler takes only an .ico: the kit's icon in the sizes Windows shows at 100 to
# 200 % (16 to 64, and 256 for large icons), each drawn at its own size by
# installer/resources/make_artwork.cpp, so that none is scaled and blurred by the system. Windows
# wants the 256 pixel one PNG-compressed, which ImageMagick does for sizes of 256; the others are
# bitmaps with their alpha channel.
find_program(KIT_IMAGEMAGICK_CONVERT NAMES convert-im6.q16 convert REQUIRED)
set(KIT_WINDOWS_ICON ${CMAKE_BINARY_DIR}/tindra-kit.ico)
set(kit_icon_pngs "")
foreach(size 16 20 24 32 40 48 64 256)
    list(APPEND kit_icon_pngs ${PROJECT_SOURCE_DIR}/installer/resources/icon/tindra-kit-${size}.png)
endforeach()
add_custom_command(
    OUTPUT ${KIT_WINDOWS_ICON}
    COMMAND ${KIT_IMAGEMAGICK_CONVERT} ${kit_icon_pngs} ${KIT_WINDOWS_ICON}
    DEPENDS ${kit_icon_pngs}
    COMMENT "The kit's icon for Windows"
    VERBATIM)
add_custom_target(kit_windows_icon DEPENDS ${KIT_WINDOWS_ICON})

# kit_windows_resources(TARGET DESCRIPTION): TARGET gets the kit's icon and a version resource
# with the project's version, DESCRIPTION as its file description and its file name as the
# original one.
function(kit_windows_resources target description)
    get_target_property(output_name ${target} OUTPUT_NAME)
    if(NOT output_name)
        set(output_name ${target})
    endif()
    string(REPLACE "." "," KIT_RC_VERSION_NUMBERS "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0.0")
    set(KIT_RC_DESCRIPTION "${description}")
    set(KIT_RC_FILE_NAME "${output_name}.exe")
    set(KIT_RC_INTERNAL_NAME "${output_name}")
    set(KIT_RC_ICON "${KIT_WINDOWS_ICON}")
    set(rc_file ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc_file} @ONLY)
    target_sources(${target} PRIVATE ${rc_file})
    set_source_files_properties(${rc_file} PROPERTIES OBJECT_DEPENDS ${KIT_WINDOWS_ICON})
    add_dependencies(${target} kit_windows_icon)
endfunction()
