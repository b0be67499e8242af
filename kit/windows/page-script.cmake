# The Windows kit's page script: the kit's own with the driver installers of section "public"
# set to Windows ones; every page stays as it is.
#   cmake -DINPUT=installer.ini -DOUTPUT=out.ini -DDRIVER64=drv\x.exe -DDRIVER32=drv\y.exe -P page-script.cmake
# The first USBDRIVER64 and USBDRIVER32 lines (only "public" has them; the wizard reads the first)
# get the new values; a script without them gets them at the top of "public", a script without
# "public" a section of its own in front. Only 8-bit scripts are rewritten: a UTF-16 one is
# refused, as its lines cannot be found as text here.
foreach(name INPUT OUTPUT DRIVER64 DRIVER32)
    if(NOT DEFINED ${name})
        message(FATAL_ERROR "page-script.cmake: ${name} not given")
    endif()
endforeach()

file(READ "${INPUT}" bytes HEX)
if(bytes MATCHES "^(fffe|feff)")
    message(FATAL_ERROR "${INPUT}: the Windows kit's driver lines are set in an 8-bit page "
                        "script only; write this one as UTF-8 or ANSI")
endif()
# Read as text, the line ends lose their carriage returns; a script written with them gets
# them back.
file(READ "${INPUT}" script)
string(REGEX MATCH "^(..)*0d0a" crlf "${bytes}")

# Key and section names match in any letter case.
set(key_pattern64 "[Uu][Ss][Bb][Dd][Rr][Ii][Vv][Ee][Rr]64")
set(key_pattern32 "[Uu][Ss][Bb][Dd][Rr][Ii][Vv][Ee][Rr]32")
set(public_pattern "\\[[ \t]*[Pp][Uu][Bb][Ll][Ii][Cc][ \t]*\\][^\n]*\n")
foreach(bits 64 32)
    set(line "USBDRIVER${bits}=${DRIVER${bits}}")
    if(script MATCHES "(^|\n)([ \t]*${key_pattern${bits}}[ \t]*=[^\r\n]*)")
        string(FIND "${script}" "${CMAKE_MATCH_0}" at)
        string(LENGTH "${CMAKE_MATCH_1}" skip)
        math(EXPR at "${at} + ${skip}")
        string(LENGTH "${CMAKE_MATCH_2}" length)
        string(SUBSTRING "${script}" 0 ${at} before)
        math(EXPR after_at "${at} + ${length}")
        string(SUBSTRING "${script}" ${after_at} -1 after)
        set(script "${before}${line}${after}")
    elseif(script MATCHES "(^|\n)[ \t]*${public_pattern}")
        string(FIND "${script}" "${CMAKE_MATCH_0}" at)
        string(LENGTH "${CMAKE_MATCH_0}" length)
        math(EXPR at "${at} + ${length}")
        string(SUBSTRING "${script}" 0 ${at} before)
        string(SUBSTRING "${script}" ${at} -1 after)
        set(script "${before}${line}\n${after}")
    else()
        set(script "[public]\n${line}\n\n${script}")
    endif()
endforeach()

if(crlf)
    string(REPLACE "\n" "\r\n" script "${script}")
endif()
file(WRITE "${OUTPUT}" "${script}")
