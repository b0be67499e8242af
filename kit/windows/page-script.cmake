# The Windows kit's page script: the kit's own with the driver installers of section "public"
# set to Windows ones; every page stays as it is.
#   cmake -DINPUT=installer.ini -DOUTPUT=out.ini -DDRIVER64=drv\x.exe -DDRIVER32=drv\y.exe -P page-script.cmake
# The first USBDRIVER64 and USBDRIVER32 lines (only "public" has them; the wizard reads the first)
# get the new values; a script without them gets them at the top of "public", a script without
# "public" a section of its own in front. Only 8-bit scripts are rewritten: a UTF-16 one is
# refused, as its lines cannot be found as text here.
# The Windows wizard reads a script without a byte-order mark in the user's ANSI code page, which
# differs from country to country. A script with letters beyond ASCII (UTF-8, as the Linux kit
# reads it; one that is not valid UTF-8 is taken as Windows-1252, as a kit maker's ANSI script
# written in Western Europe is) is therefore written as UTF-16 with its mark, which every Windows
# reads the same. An ASCII script is written as it is.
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
find_program(ICONV iconv REQUIRED)
# Read as text, the line ends lose their carriage returns; a script written with them gets
# them back.
string(REGEX MATCH "^(..)*0d0a" crlf "${bytes}")
set(offset 0)
set(source_encoding "ASCII")
if(bytes MATCHES "^efbbbf")
    set(offset 3)
    set(source_encoding "UTF-8 with its byte-order mark")
endif()
if(bytes MATCHES "^(..)*[89a-f][0-9a-f]")
    execute_process(COMMAND ${ICONV} -f UTF-8 -t UTF-8 INPUT_FILE "${INPUT}"
                    OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE not_utf8)
    if(not_utf8)
        set(source_encoding "Windows-1252 (not valid UTF-8)")
        execute_process(COMMAND ${ICONV} -f WINDOWS-1252 -t UTF-8 INPUT_FILE "${INPUT}"
                        OUTPUT_VARIABLE script ERROR_VARIABLE why RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "${INPUT}: neither UTF-8 nor Windows-1252: ${why}")
        endif()
    else()
        if(offset EQUAL 0)
            set(source_encoding "UTF-8")
        endif()
        file(READ "${INPUT}" script OFFSET ${offset})
    endif()
else()
    file(READ "${INPUT}" script OFFSET ${offset})
endif()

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
string(ASCII 239 187 191 utf8_mark)
string(HEX "${script}" text_bytes)
if(NOT text_bytes MATCHES "^(..)*[89a-f][0-9a-f]")
    # ASCII: read the same in every code page, so written as it came (its mark kept).
    if(offset EQUAL 0)
        set(utf8_mark "")
    endif()
    file(WRITE "${OUTPUT}" "${utf8_mark}${script}")
    message(STATUS "Windows kit page script ${OUTPUT}: ${source_encoding}, written as it is, "
                   "with USBDRIVER64=${DRIVER64} and USBDRIVER32=${DRIVER32}")
    return()
endif()
# UTF-8 with its mark in front, which becomes UTF-16's.
file(WRITE "${OUTPUT}.utf8" "${utf8_mark}${script}")
execute_process(COMMAND ${ICONV} -f UTF-8 -t UTF-16LE INPUT_FILE "${OUTPUT}.utf8"
                OUTPUT_FILE "${OUTPUT}" ERROR_VARIABLE why RESULT_VARIABLE failed)
file(REMOVE "${OUTPUT}.utf8")
if(failed)
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "${INPUT}: cannot write it as UTF-16: ${why}")
endif()
message(STATUS "Windows kit page script ${OUTPUT}: ${source_encoding} with letters beyond "
               "ASCII, written as UTF-16LE with its byte-order mark so that every Windows reads "
               "it the same, with USBDRIVER64=${DRIVER64} and USBDRIVER32=${DRIVER32}")
