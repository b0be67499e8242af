# The bootloader link: the object the flasher drives the device through.
add_library(norv_bootloader STATIC
    ${CMAKE_CURRENT_LIST_DIR}/Bootloadercomm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OneShotTimer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OneShotTimer.h)
target_include_directories(norv_bootloader PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# Result texts only (header constants); nothing of the application is linked.
target_include_directories(norv_bootloader PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../app)
target_link_libraries(norv_bootloader PUBLIC norv_protocol norv_comm Qt6::Core)
