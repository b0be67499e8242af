# The kit description (kit/kit.ini is the one the kit ships as): one file naming what the users of
# a kit see of it and what it carries. kit_read_description(FILE) checks it and sets, in the
# caller's scope:
#   KIT_NAME KIT_PRODUCT KIT_PUBLISHER KIT_CONTACT KIT_VERSION KIT_SUMMARY
#   KIT_VERSION_NUMBERS   "3,1,0,0", the version as Windows' version resources number it
#   KIT_BRIDGES           a list of "vvvv:pppp", small letters
#   KIT_BRIDGES_TEXT      the same joined by commas, as tindra-cli's --bridge takes them
#   KIT_DESC_FIRMWARE KIT_DESC_PAGES KIT_DESC_PICTURES KIT_DESC_ICON KIT_DESC_DRIVERS
#                         absolute paths (KIT_DESC_DRIVERS empty when not named)
#   KIT_DESC_DRIVER64 KIT_DESC_DRIVER32 KIT_DESC_PAGE_ENCODING
# Every finding stops the configure step with the file and line, as a compiler names them.

set(kit_description_keys name product publisher contact version firmware-version summary firmware
                         pages pictures icon bridges drivers driver64 driver32 page-encoding)

# kit_description_error(FILE LINE TEXT...): stops with the TEXT pieces as one message.
function(kit_description_error file line)
    string(JOIN "" text ${ARGN})
    if(line)
        message(FATAL_ERROR "${file}:${line}: ${text}")
    endif()
    message(FATAL_ERROR "${file}: ${text}")
endfunction()

function(kit_read_description file)
    if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
        message(FATAL_ERROR "TINDRA_KIT_DESCRIPTION: no kit description at ${file}")
    endif()
    get_filename_component(base "${file}" DIRECTORY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")

    # Lines are taken apart by hand rather than as a list, whose brackets and semicolons would
    # join or split them.
    file(READ "${file}" text)
    string(REPLACE "\r" "" text "${text}")
    file(READ "${file}" mark LIMIT 3 HEX)
    if(mark STREQUAL "efbbbf")
        string(SUBSTRING "${text}" 3 -1 text)
    endif()
    set(number 0)
    while(NOT text STREQUAL "")
        math(EXPR number "${number} + 1")
        string(FIND "${text}" "\n" end)
        if(end EQUAL -1)
            set(line "${text}")
            set(text "")
        else()
            string(SUBSTRING "${text}" 0 ${end} line)
            math(EXPR end "${end} + 1")
            string(SUBSTRING "${text}" ${end} -1 text)
        endif()
        string(STRIP "${line}" line)
        if(line STREQUAL "" OR line MATCHES "^#")
            continue()
        endif()
        if(NOT line MATCHES "^([A-Za-z0-9-]+)[ \t]*=(.*)$")
            kit_description_error("${file}" ${number} "not \"key = value\": ${line}")
        endif()
        string(TOLOWER "${CMAKE_MATCH_1}" key)
        string(STRIP "${CMAKE_MATCH_2}" value)
        # A ';' would make the value a list wherever it is passed on.
        if(value MATCHES ";")
            kit_description_error("${file}" ${number} "\"${key}\": no semicolon in a value, please")
        endif()
        if(NOT key IN_LIST kit_description_keys)
            string(REPLACE ";" ", " known "${kit_description_keys}")
            kit_description_error("${file}" ${number} "unknown key \"${key}\" (the keys are ${known})")
        endif()
        if(DEFINED line_of_${key})
            kit_description_error("${file}" ${number}
                                  "\"${key}\" again (first on line ${line_of_${key}})")
        endif()
        set(line_of_${key} ${number})
        set(value_of_${key} "${value}")
    endwhile()

    foreach(key name product publisher contact firmware pages pictures icon bridges)
        if("${value_of_${key}}" STREQUAL "")
            kit_description_error("${file}" "${line_of_${key}}" "\"${key}\" must be given")
        endif()
    endforeach()

    # Debian's rule for package names; the kit folder and the archives take the same name.
    if(NOT value_of_name MATCHES "^[a-z0-9][a-z0-9+.-]+$")
        kit_description_error("${file}" ${line_of_name}
            "name \"${value_of_name}\": small letters, digits and \"+-.\", two at least, "
            "beginning with a letter or digit")
    endif()
    foreach(key product publisher summary)
        # The texts go into quoted fields of the version resource and the package's control file.
        if(value_of_${key} MATCHES "[\"\\\\]")
            kit_description_error("${file}" ${line_of_${key}}
                                  "${key}: no double quote or backslash, please")
        endif()
    endforeach()
    if(NOT value_of_contact MATCHES "^[^ <>@]+@[^ <>@]+$")
        kit_description_error("${file}" ${line_of_contact}
                              "contact \"${value_of_contact}\" is not a mail address")
    endif()

    # The kit's version: given, else the firmware's.
    set(version "${value_of_version}")
    set(version_line "${line_of_version}")
    if(version STREQUAL "")
        set(version "${value_of_firmware-version}")
        set(version_line "${line_of_firmware-version}")
    endif()
    if(version STREQUAL "")
        kit_description_error("${file}" "" "\"version\" or \"firmware-version\" must be given")
    endif()
    # Debian's version rule without epoch and revision, and up to four numbers before anything
    # else, which Windows' version resources carry.
    if(NOT version MATCHES "^([0-9]+)(\\.([0-9]+))?(\\.([0-9]+))?(\\.([0-9]+))?([~+][A-Za-z0-9.~+]*)?$")
        kit_description_error("${file}" "${version_line}"
            "version \"${version}\": up to four numbers separated by dots (3.1.0), "
            "optionally followed by ~ or + and letters, digits and dots (3.1.0~rc1)")
    endif()
    set(numbers "")
    foreach(group 1 3 5 7)
        set(n "${CMAKE_MATCH_${group}}")
        if(n STREQUAL "")
            set(n 0)
        endif()
        if(n GREATER 65535)
            kit_description_error("${file}" "${version_line}"
                                  "version \"${version}\": ${n} is more than 65535")
        endif()
        math(EXPR n "${n}")
        list(APPEND numbers ${n})
    endforeach()
    string(REPLACE ";" "," numbers "${numbers}")

    set(bridges "")
    string(REGEX REPLACE "[ \t,]+" ";" items "${value_of_bridges}")
    foreach(item IN LISTS items)
        if(item STREQUAL "")
            continue()
        endif()
        if(NOT item MATCHES "^[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]:[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]$")
            kit_description_error("${file}" ${line_of_bridges}
                "bridge \"${item}\": a USB vendor and product id, four hexadecimal digits each (10c4:ea60)")
        endif()
        string(TOLOWER "${item}" item)
        if(NOT item IN_LIST bridges)
            list(APPEND bridges ${item})
        endif()
    endforeach()

    foreach(key firmware pages pictures icon drivers)
        if("${value_of_${key}}" STREQUAL "")
            set(path_of_${key} "")
            continue()
        endif()
        get_filename_component(path "${value_of_${key}}" ABSOLUTE BASE_DIR "${base}")
        if(NOT EXISTS "${path}")
            kit_description_error("${file}" ${line_of_${key}} "${key}: no such file or folder ${path}")
        endif()
        set(path_of_${key} "${path}")
    endforeach()
    foreach(key pictures drivers)
        if(path_of_${key} AND NOT IS_DIRECTORY "${path_of_${key}}")
            kit_description_error("${file}" ${line_of_${key}} "${key}: ${path_of_${key}} is not a folder")
        endif()
    endforeach()
    foreach(key firmware pages)
        if(IS_DIRECTORY "${path_of_${key}}")
            kit_description_error("${file}" ${line_of_${key}} "${key}: ${path_of_${key}} is a folder")
        endif()
    endforeach()

    set(summary "${value_of_summary}")
    if(summary STREQUAL "")
        set(summary "firmware update kit of ${value_of_product}")
    endif()
    foreach(key driver64 driver32)
        set(driver_${key} "${value_of_${key}}")
        if(driver_${key} STREQUAL "")
            set(driver_${key} "drv\\usb-driver-setup.exe")
        endif()
    endforeach()

    set(KIT_NAME "${value_of_name}" PARENT_SCOPE)
    set(KIT_PRODUCT "${value_of_product}" PARENT_SCOPE)
    set(KIT_PUBLISHER "${value_of_publisher}" PARENT_SCOPE)
    set(KIT_CONTACT "${value_of_contact}" PARENT_SCOPE)
    set(KIT_VERSION "${version}" PARENT_SCOPE)
    set(KIT_VERSION_NUMBERS "${numbers}" PARENT_SCOPE)
    set(KIT_SUMMARY "${summary}" PARENT_SCOPE)
    set(KIT_BRIDGES "${bridges}" PARENT_SCOPE)
    list(JOIN bridges "," bridges_text)
    set(KIT_BRIDGES_TEXT "${bridges_text}" PARENT_SCOPE)
    set(KIT_DESC_FIRMWARE "${path_of_firmware}" PARENT_SCOPE)
    set(KIT_DESC_PAGES "${path_of_pages}" PARENT_SCOPE)
    set(KIT_DESC_PICTURES "${path_of_pictures}" PARENT_SCOPE)
    set(KIT_DESC_ICON "${path_of_icon}" PARENT_SCOPE)
    set(KIT_DESC_DRIVERS "${path_of_drivers}" PARENT_SCOPE)
    set(KIT_DESC_DRIVER64 "${driver_driver64}" PARENT_SCOPE)
    set(KIT_DESC_DRIVER32 "${driver_driver32}" PARENT_SCOPE)
    set(KIT_DESC_PAGE_ENCODING "${value_of_page-encoding}" PARENT_SCOPE)
endfunction()
