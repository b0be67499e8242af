# The zips handed out, from the staged copies: the end user's kit (STAGE/README.txt and
# STAGE/KIT_FOLDER, the kit's name) and tindra-cli.exe (STAGE/cli). Our programs in them are signed when the kit
# maker names a certificate (SIGN, scripts/lib/sign-windows.sh, reads the same variables). A
# signed build writes NAME.zip, one without a certificate NAME-unsigned.zip, so that an unsigned
# build never takes the place of a signed kit; each replaces only its own kind. A failed signing
# leaves no zip of its kind. OUT/windows-zips.txt names the two zips made last, for the scripts
# that check or run them.
# The signature's description is PRODUCT, the kit's product name. With UNSIGNED=ON (the demo's
# zip) nothing is signed whatever the environment names.
#   cmake -DSTAGE=zip -DOUT=build -DKIT_FOLDER=tindra-kit -DKIT_ZIP=tindra-kit-0.1-windows-x64
#         -DCLI_ZIP=tindra-kit-cli-0.1-windows-x64 -DPRODUCT="Tindra Firmware Update"
#         -DSIGN=sign-windows.sh -DSIGN_STANDIN=ON -P zips.cmake
foreach(name STAGE OUT KIT_FOLDER KIT_ZIP CLI_ZIP PRODUCT SIGN SIGN_STANDIN)
    if(NOT DEFINED ${name})
        message(FATAL_ERROR "zips.cmake: ${name} not given")
    endif()
endforeach()

set(suffix "")
if(UNSIGNED OR "$ENV{TINDRA_SIGNING_CERTIFICATE}$ENV{TINDRA_SIGNING_PKCS11_MODULE}$ENV{TINDRA_SIGNING_KEY}"
               STREQUAL "")
    set(suffix "-unsigned")
endif()
set(kit_zip "${OUT}/${KIT_ZIP}${suffix}.zip")
set(cli_zip "${OUT}/${CLI_ZIP}${suffix}.zip")
set(made "${OUT}/windows-zips.txt")
file(REMOVE "${kit_zip}" "${cli_zip}" "${made}")
file(MAKE_DIRECTORY "${OUT}")

set(programs "${STAGE}/${KIT_FOLDER}/installer.exe" "${STAGE}/${KIT_FOLDER}/Tindra.exe"
             "${STAGE}/cli/tindra-cli.exe")
if(SIGN_STANDIN)
    list(APPEND programs "${STAGE}/${KIT_FOLDER}/drv/usb-driver-setup.exe")
endif()
if(NOT UNSIGNED)
    execute_process(COMMAND "${SIGN}" --product "${PRODUCT}" ${programs} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "the Windows kit's programs were not signed; no zip made")
    endif()
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${kit_zip}" --format=zip README.txt "${KIT_FOLDER}"
                WORKING_DIRECTORY "${STAGE}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${cli_zip}" --format=zip tindra-cli.exe
                WORKING_DIRECTORY "${STAGE}/cli" COMMAND_ERROR_IS_FATAL ANY)
file(WRITE "${made}" "${kit_zip}\n${cli_zip}\n")
