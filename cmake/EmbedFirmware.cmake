# Turns an Intel HEX file into a C++ source defining FirmwareLines and FirmwareLineCount.
# Run as: cmake -DHEX_FILE=<in> -DOUTPUT=<out.cpp> -P EmbedFirmware.cmake
#
# The file comes from outside the build (a kit maker's firmware), so every byte that is not a
# letter, a digit or ':' is written as a three-digit octal escape: nothing in it can end the
# string literal, start a trigraph or splice lines. Octal escapes stop after three digits, so a
# literal digit after one is never taken into it.

if(NOT HEX_FILE OR NOT OUTPUT)
    message(FATAL_ERROR "EmbedFirmware: HEX_FILE and OUTPUT are required")
endif()

file(READ "${HEX_FILE}" text HEX)
if(text STREQUAL "")
    message(FATAL_ERROR "EmbedFirmware: ${HEX_FILE} is empty")
endif()

# One <hh> token per byte keeps every later match aligned on byte boundaries.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "<\\1>" text "${text}")
string(REPLACE "<0d><0a>" "<0a>" text "${text}")
# The last line's ending does not start another line.
string(REGEX REPLACE "<0a>$" "" text "${text}")
string(REGEX REPLACE "<0d>$" "" text "${text}")

set(digits 0 1 2 3 4 5 6 7 8 9 a b c d e f)
set(value 0)
foreach(hi IN LISTS digits)
    foreach(lo IN LISTS digits)
        if((value GREATER_EQUAL 48 AND value LESS_EQUAL 58)       # 0-9 and ':'
           OR (value GREATER_EQUAL 65 AND value LESS_EQUAL 90)    # A-Z
           OR (value GREATER_EQUAL 97 AND value LESS_EQUAL 122))  # a-z
            string(ASCII ${value} replacement)
        else()
            math(EXPR o1 "${value} / 64")
            math(EXPR o2 "(${value} / 8) % 8")
            math(EXPR o3 "${value} % 8")
            set(replacement "\\${o1}${o2}${o3}")
        endif()
        # Line feeds stay tokens until the lines are split below.
        if(NOT value EQUAL 10)
            string(REPLACE "<${hi}${lo}>" "${replacement}" text "${text}")
        endif()
        math(EXPR value "${value} + 1")
    endforeach()
endforeach()

string(LENGTH "${text}" with_breaks)
string(REPLACE "<0a>" "" without_breaks "${text}")
string(LENGTH "${without_breaks}" without_length)
math(EXPR line_count "(${with_breaks} - ${without_length}) / 4 + 1")

string(REPLACE "<0a>" "\",\n    \"" text "${text}")

file(WRITE "${OUTPUT}" "// Generated at build time from the kit's firmware HEX file.
extern const char* const FirmwareLines[];
extern const int FirmwareLineCount;

const char* const FirmwareLines[] = {
    \"${text}\",
};

const int FirmwareLineCount = ${line_count};
")
