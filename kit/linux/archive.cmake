# The kit folder as a tar archive for Linux, with a note of what it needs from the system:
#   cmake -DKIT=build/kit -DSTAGE=scratch -DFOLDER=tindra-kit -DREADME=README.txt.in
#         -DARCHIVE=build/tindra-kit-0.1-linux-x64.tar.gz [-DSTRIP=strip] -P archive.cmake
# README is the note with the kit's names filled in; what this script finds replaces
# @KIT_APT_PACKAGES@, @KIT_PACKAGE_LIST@ and @KIT_BUILD_SYSTEM@. The same kit folder gives the
# same archive, byte for byte: names sorted, owner root, one time stamp (SOURCE_DATE_EPOCH when
# set, else 0), permissions that do not depend on the umask, gzip without a time stamp.

foreach(variable KIT STAGE FOLDER README ARCHIVE)
    if(NOT ${variable})
        message(FATAL_ERROR "archive.cmake: -D${variable}=... is missing")
    endif()
endforeach()
set(programs installer Tindra)
# Packages the library scan cannot find, since Qt loads them as plugins: the wizard's TIFF
# pictures.
set(plugin_packages "qt6-image-formats-plugins|TIFF pictures of the pages")

# The kit folder's own files only: a demo or a test may have left a result file in it.
set(folder ${STAGE}/${FOLDER})
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${folder})
foreach(file IN LISTS programs ITEMS installer.ini usb-bridge-access.sh pictures)
    if(NOT EXISTS ${KIT}/${file})
        message(FATAL_ERROR "archive.cmake: ${KIT}/${file} is missing; build the target kit")
    endif()
endforeach()
file(COPY ${KIT}/pictures DESTINATION ${folder})
file(COPY ${KIT}/installer.ini ${KIT}/usb-bridge-access.sh DESTINATION ${folder})
foreach(program IN LISTS programs)
    file(COPY ${KIT}/${program} DESTINATION ${folder})
    # What is handed out carries no symbols, as in the package.
    if(STRIP)
        execute_process(COMMAND ${STRIP} ${folder}/${program} COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()

# The packages of the libraries the programs link, as the Debian package's dependencies are
# found. dpkg-shlibdeps wants to run in a source tree, which a control file makes of a folder.
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT DPKG_SHLIBDEPS)
    message(FATAL_ERROR "archive.cmake: dpkg-shlibdeps is missing (Debian's dpkg-dev); the "
                        "archive's note names the packages the programs need, which it finds")
endif()
set(scan ${STAGE}/scan)
file(MAKE_DIRECTORY ${scan}/debian)
file(TOUCH ${scan}/debian/control)
set(arguments "")
foreach(program IN LISTS programs)
    list(APPEND arguments -e${folder}/${program})
endforeach()
execute_process(COMMAND ${DPKG_SHLIBDEPS} -O ${arguments} WORKING_DIRECTORY ${scan}
                OUTPUT_VARIABLE depends ERROR_VARIABLE error RESULT_VARIABLE failed)
file(REMOVE_RECURSE ${scan})
if(failed OR NOT depends MATCHES "shlibs:Depends=([^\n]*)")
    message(FATAL_ERROR "archive.cmake: dpkg-shlibdeps failed: ${error}")
endif()
string(REPLACE ", " ";" depends "${CMAKE_MATCH_1}")

set(apt_packages "")
set(package_list "")
foreach(entry IN LISTS depends ITEMS ${plugin_packages})
    if(entry MATCHES "^([^|]+)\\|(.*)$")
        # A plugin package with what it is for.
        set(name "${CMAKE_MATCH_1}")
        string(APPEND package_list "       ${name}  (${CMAKE_MATCH_2})\n")
    else()
        # "name (>= version)", or alternatives "a | b": apt takes the first.
        string(REGEX REPLACE "[ (].*" "" name "${entry}")
        string(APPEND package_list "       ${entry}\n")
    endif()
    list(APPEND apt_packages ${name})
endforeach()
string(REPLACE ";" " " apt_packages "${apt_packages}")
string(STRIP "${package_list}" package_list)
string(PREPEND package_list "       ")

set(system "this system")
if(EXISTS /etc/os-release)
    file(STRINGS /etc/os-release pretty REGEX "^PRETTY_NAME=")
    if(pretty MATCHES "^PRETTY_NAME=\"?([^\"]+)\"?$")
        set(system "${CMAKE_MATCH_1}")
    endif()
endif()

file(READ ${README} note)
string(REPLACE "@KIT_APT_PACKAGES@" "${apt_packages}" note "${note}")
string(REPLACE "@KIT_PACKAGE_LIST@" "${package_list}" note "${note}")
string(REPLACE "@KIT_BUILD_SYSTEM@" "${system}" note "${note}")
file(WRITE ${folder}/README.txt "${note}")

set(mtime 0)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(mtime $ENV{SOURCE_DATE_EPOCH})
endif()
execute_process(
    COMMAND tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner --mtime=@${mtime}
            --mode=u+rwX,go+rX,go-w -C ${STAGE} -cf - ${FOLDER}
    COMMAND gzip -9n
    OUTPUT_FILE ${ARCHIVE}.new RESULTS_VARIABLE results)
if(NOT results STREQUAL "0;0")
    file(REMOVE ${ARCHIVE}.new)
    message(FATAL_ERROR "archive.cmake: tar or gzip failed (${results})")
endif()
file(RENAME ${ARCHIVE}.new ${ARCHIVE})
