# The version resource and icon of every Windows program of ours. Windows shows both in a
# program's properties and on the desktop; virus scanners flag unsigned programs that carry
# neither and start other programs first.

# kit_windows_resources(TARGET DESCRIPTION): TARGET gets the kit's icon (KIT_WINDOWS_ICON,
# cmake/kit-icon.cmake) and a version resource with the kit's product name, publisher and
# version (the kit description), DESCRIPTION as its file description and its file name as the
# original one.
function(kit_windows_resources target description)
    get_target_property(output_name ${target} OUTPUT_NAME)
    if(NOT output_name)
        set(output_name ${target})
    endif()
    set(KIT_RC_DESCRIPTION "${description}")
    set(KIT_RC_FILE_NAME "${output_name}.exe")
    set(KIT_RC_INTERNAL_NAME "${output_name}")
    set(rc_file ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc_file} @ONLY)
    target_sources(${target} PRIVATE ${rc_file})
    set_source_files_properties(${rc_file} PROPERTIES OBJECT_DEPENDS ${KIT_WINDOWS_ICON})
endfunction()
