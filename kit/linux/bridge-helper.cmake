# kit_configure_bridge_helper(SCRIPT NAME PRODUCT BRIDGES...): the bridge access script
# (usb-bridge-access.sh.in) made at SCRIPT for the kit NAME, whose udev rule names PRODUCT in its
# comment line and has one line for each bridge ("vvvv:pppp", small letters, as sysfs shows them).
# Sets KIT_BRIDGE_RULE_TEXT in the caller's scope: the rule file's text as the script writes it,
# read back from the script, so that a rule file made of it is byte for byte the script's.

set(kit_bridge_helper_template ${CMAKE_CURRENT_LIST_DIR}/usb-bridge-access.sh.in)

function(kit_configure_bridge_helper script name product)
    set(bridges ${ARGN})
    if(NOT bridges)
        message(FATAL_ERROR "kit_configure_bridge_helper: no bridge for ${script}")
    endif()
    set(rule "# USB serial bridges of ${product}: usable by the logged-in user, not modems.")
    foreach(bridge IN LISTS bridges)
        if(NOT bridge MATCHES "^([0-9a-f][0-9a-f][0-9a-f][0-9a-f]):([0-9a-f][0-9a-f][0-9a-f][0-9a-f])$")
            message(FATAL_ERROR "kit_configure_bridge_helper: bridge \"${bridge}\" is not vvvv:pppp")
        endif()
        string(APPEND rule "\nSUBSYSTEM==\"tty\", ATTRS{idVendor}==\"${CMAKE_MATCH_1}\", "
                      "ATTRS{idProduct}==\"${CMAKE_MATCH_2}\", TAG+=\"uaccess\", "
                      "ENV{ID_MM_DEVICE_IGNORE}=\"1\"")
    endforeach()
    # The rule stands in single quotes in the script; a quote of the product's closes them, adds
    # an escaped quote and opens them again.
    string(REPLACE "'" "'\\''" KIT_BRIDGE_RULE_QUOTED "${rule}")
    string(REPLACE ";" " " KIT_BRIDGE_IDS "${bridges}")
    set(KIT_NAME "${name}")
    set(KIT_PRODUCT "${product}")
    configure_file(${kit_bridge_helper_template} ${script} @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                    WORLD_READ WORLD_EXECUTE)

    file(READ ${script} text)
    if(NOT text MATCHES "\nrule='(([^']|'\\\\'')*)'\n")
        message(FATAL_ERROR "No rule='...' in ${script}")
    endif()
    string(REPLACE "'\\''" "'" text "${CMAKE_MATCH_1}")
    set(KIT_BRIDGE_RULE_TEXT "${text}\n" PARENT_SCOPE)
endfunction()
