# The page check on a kit folder the build made: `tindra-cli pages` on its script, its findings
# printed. An error stops the build, for the wizard would show that page broken; warnings do not.
#   cmake -DCLI=tindra-cli -DKIT=build/kit -DPICTURES=my-pictures -DBRIDGES=10c4:ea60
#         -P check-pages.cmake
# PICTURES is the picture folder the kit's pictures came from: a picture a finding names that is
# there but not in the kit was left out as a kind the wizard cannot show, and is named as such.
# BRIDGES, the kit's USB bridges joined by commas (KIT_BRIDGES), go to the check on its command
# line: the tindra-cli of a cross build's check was built for the build machine, maybe with
# others. Empty: the check takes those its tindra-cli was built with.
foreach(name CLI KIT PICTURES)
    if(NOT DEFINED ${name})
        message(FATAL_ERROR "check-pages.cmake: ${name} not given")
    endif()
endforeach()

set(bridge_options "")
if(DEFINED BRIDGES)
    string(REPLACE "," ";" bridges "${BRIDGES}")
    foreach(bridge IN LISTS bridges)
        list(APPEND bridge_options --bridge "${bridge}")
    endforeach()
endif()
execute_process(COMMAND ${CLI} pages --script ${KIT}/installer.ini ${bridge_options}
                OUTPUT_VARIABLE findings ERROR_VARIABLE failure RESULT_VARIABLE result)
string(REPLACE "\r\n" "\n" findings "${findings}")
string(STRIP "${findings}" findings)
if(NOT findings STREQUAL "")
    message("${findings}")
endif()
if(result EQUAL 0)
    return()
endif()
if(NOT result EQUAL 6)
    message(FATAL_ERROR "${KIT}: the page check did not run (${CLI}: ${result}) ${failure}")
endif()

file(GLOB offered LIST_DIRECTORIES false RELATIVE "${PICTURES}" "${PICTURES}/*")
set(left_out "")
foreach(picture IN LISTS offered)
    string(FIND "${findings}" "${picture}\"" named)
    if(named GREATER_EQUAL 0 AND NOT EXISTS "${KIT}/pictures/${picture}")
        list(APPEND left_out "${picture}")
    endif()
endforeach()
if(left_out)
    list(JOIN left_out ", " left_out)
    string(CONCAT left_out " ${left_out} in ${PICTURES} stayed out of the kit: the wizard "
                  "shows .bmp, .ico, .jpg, .jpeg, .tif and .tiff pictures only; save it as one "
                  "of those.")
endif()
message(FATAL_ERROR "${KIT}: the wizard would show the errors above; fix the page script or "
                    "its pictures and build again.${left_out}")
