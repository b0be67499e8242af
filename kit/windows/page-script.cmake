# The Windows kit's page script: the kit's own with the driver installers of section "public"
# set to Windows ones; every page stays as it is.
#   cmake -DINPUT=installer.ini -DOUTPUT=out.ini -DDRIVER64=drv\x.exe -DDRIVER32=drv\y.exe
#         [-DENCODING=windows-1250] -P page-script.cmake
# The first USBDRIVER64 and USBDRIVER32 lines (only "public" has them; the wizard reads the first)
# get the new values; a script without them gets them at the top of "public", a script without
# "public" a section of its own in front.
# The Windows wizard reads a script without a byte-order mark in the user's ANSI code page, which
# differs from country to country. So the script's encoding must be known here: a byte-order mark
# names it (UTF-16LE, UTF-16BE or UTF-8); a script without one is UTF-8 unless ENCODING (an
# iconv name) names another. A script that is neither stops the build at its first byte that is
# not UTF-8: guessing a code page would give every user of another one wrong letters. The script
# is worked on as UTF-8; one with letters beyond ASCII, and one that came as UTF-16, is written as
# UTF-16LE with its mark, which every Windows reads the same. An ASCII script is written as it is.
foreach(name INPUT OUTPUT DRIVER64 DRIVER32)
    if(NOT DEFINED ${name})
        message(FATAL_ERROR "page-script.cmake: ${name} not given")
    endif()
endforeach()
find_program(ICONV iconv REQUIRED)
set(encoding_option "-DTINDRA_PAGE_SCRIPT_ENCODING")

# iconv's reasons go into the build's messages: in one language, whatever the builder's locale.
set(ENV{LC_ALL} C)
if(NOT "${ENCODING}" STREQUAL "")
    execute_process(COMMAND ${ICONV} -f "${ENCODING}" -t UTF-8 INPUT_FILE /dev/null
                    OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE unknown)
    if(unknown)
        message(FATAL_ERROR "${encoding_option}=${ENCODING}: iconv knows no such encoding "
                            "(`iconv -l` lists the names it knows)")
    endif()
endif()

set(utf8_file "${OUTPUT}.utf8")
file(REMOVE "${OUTPUT}")

# stop_at_first_byte_not_utf8(WHY): the build stops naming the line and the first byte of INPUT
# that is not UTF-8. iconv writes what it converted before the fault: back in UTF-8, its length
# is the fault's offset and its line ends count the lines before it. UTF-16 is the target because
# iconv's UTF-8 to UTF-8 lets characters beyond U+10FFFF through.
function(stop_at_first_byte_not_utf8 why)
    execute_process(COMMAND ${ICONV} -f UTF-8 -t UTF-16LE INPUT_FILE "${INPUT}"
                    OUTPUT_FILE "${utf8_file}.16" ERROR_QUIET)
    execute_process(COMMAND ${ICONV} -f UTF-16LE -t UTF-8 INPUT_FILE "${utf8_file}.16"
                    OUTPUT_FILE "${utf8_file}" ERROR_QUIET)
    file(SIZE "${utf8_file}" offset)
    file(READ "${utf8_file}" before)
    file(REMOVE "${utf8_file}" "${utf8_file}.16")
    string(REGEX MATCHALL "\n" line_ends "${before}")
    list(LENGTH line_ends line)
    math(EXPR line "${line} + 1")
    file(READ "${INPUT}" byte OFFSET ${offset} LIMIT 1 HEX)
    string(TOUPPER "${byte}" byte)
    message(FATAL_ERROR "${INPUT}:${line}: byte 0x${byte} is not UTF-8; ${why}")
endfunction()

file(READ "${INPUT}" bytes LIMIT 3 HEX)
if(bytes MATCHES "^(fffe|feff)")
    if(bytes MATCHES "^fffe")
        set(source_encoding "UTF-16LE with its byte-order mark")
    else()
        set(source_encoding "UTF-16BE with its byte-order mark")
    endif()
    set(from UTF-16)
elseif(bytes MATCHES "^efbbbf")
    set(source_encoding "UTF-8 with its byte-order mark")
    set(from UTF-8)
elseif(NOT "${ENCODING}" STREQUAL "")
    set(source_encoding "${ENCODING} (named by ${encoding_option})")
    set(from "${ENCODING}")
else()
    set(source_encoding "UTF-8")
    set(from UTF-8)
endif()
if(NOT "${ENCODING}" STREQUAL "" AND NOT from STREQUAL ENCODING)
    string(APPEND source_encoding " (its mark wins over ${encoding_option}=${ENCODING})")
endif()

if(from STREQUAL "UTF-8")
    execute_process(COMMAND ${ICONV} -f UTF-8 -t UTF-16LE INPUT_FILE "${INPUT}"
                    OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE not_utf8)
    if(not_utf8 AND bytes MATCHES "^efbbbf")
        stop_at_first_byte_not_utf8("the script begins with the UTF-8 byte-order mark, so it "
                                    "must be UTF-8 throughout")
    elseif(not_utf8)
        stop_at_first_byte_not_utf8("name the script's encoding with ${encoding_option}=... "
                                    "(iconv's name, e.g. windows-1250)")
    endif()
endif()
# The script as UTF-8 without a mark (iconv's UTF-16 takes the mark as the byte order and drops
# it; a UTF-8 mark is dropped below).
execute_process(COMMAND ${ICONV} -f "${from}" -t UTF-8 INPUT_FILE "${INPUT}"
                OUTPUT_FILE "${utf8_file}" ERROR_VARIABLE why RESULT_VARIABLE failed)
if(failed)
    file(READ "${utf8_file}" before)
    file(REMOVE "${utf8_file}")
    string(REGEX MATCHALL "\n" line_ends "${before}")
    list(LENGTH line_ends line)
    math(EXPR line "${line} + 1")
    string(REGEX REPLACE "^[^\n]*iconv: " "" why "${why}")
    string(STRIP "${why}" why)
    message(FATAL_ERROR "${INPUT}:${line}: not ${from}: ${why}")
endif()
set(offset 0)
if(from STREQUAL "UTF-8" AND bytes MATCHES "^efbbbf")
    set(offset 3)
endif()
# Read as text, the line ends lose their carriage returns; a script written with them gets
# them back.
file(READ "${utf8_file}" utf8_bytes HEX)
string(REGEX MATCH "^(..)*0d0a" crlf "${utf8_bytes}")
file(READ "${utf8_file}" script OFFSET ${offset})
file(REMOVE "${utf8_file}")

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
set(beyond_ascii "")
if(text_bytes MATCHES "^(..)*[89a-f][0-9a-f]")
    set(beyond_ascii " with letters beyond ASCII")
endif()
if(NOT beyond_ascii AND NOT from STREQUAL "UTF-16")
    # ASCII: read the same in every code page, so written as it came (its mark kept).
    if(offset EQUAL 0)
        set(utf8_mark "")
        set(source_encoding "ASCII")
    endif()
    file(WRITE "${OUTPUT}" "${utf8_mark}${script}")
    message(STATUS "Windows kit page script ${OUTPUT}: ${source_encoding}, written as it is, "
                   "with USBDRIVER64=${DRIVER64} and USBDRIVER32=${DRIVER32}")
    return()
endif()
# UTF-8 with its mark in front, which becomes UTF-16's.
file(WRITE "${utf8_file}" "${utf8_mark}${script}")
execute_process(COMMAND ${ICONV} -f UTF-8 -t UTF-16LE INPUT_FILE "${utf8_file}"
                OUTPUT_FILE "${OUTPUT}" ERROR_VARIABLE why RESULT_VARIABLE failed)
file(REMOVE "${utf8_file}")
if(failed)
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "${INPUT}: cannot write it as UTF-16: ${why}")
endif()
message(STATUS "Windows kit page script ${OUTPUT}: ${source_encoding}${beyond_ascii}, written "
               "as UTF-16LE with its byte-order mark so that every Windows reads it the same, "
               "with USBDRIVER64=${DRIVER64} and USBDRIVER32=${DRIVER32}")
