# Serial port component with its receive thread; the device layer has one file per platform.
if(WIN32)
    set(NORV_SERIAL_DEVICE SerialDevice_win32.cpp)
else()
    set(NORV_SERIAL_DEVICE SerialDevice_posix.h SerialDevice_posix.cpp)
endif()
list(TRANSFORM NORV_SERIAL_DEVICE PREPEND ${CMAKE_CURRENT_LIST_DIR}/)

add_library(norv_comm STATIC
    ${CMAKE_CURRENT_LIST_DIR}/Norvcomm.h
    ${CMAKE_CURRENT_LIST_DIR}/Norvcomm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TRead.h
    ${CMAKE_CURRENT_LIST_DIR}/TRead.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SerialDevice.h
    ${NORV_SERIAL_DEVICE})
target_include_directories(norv_comm PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(norv_comm PUBLIC Qt6::Core norv_portnames)

target_link_libraries(norvtools INTERFACE norv_comm)
