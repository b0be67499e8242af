# The flasher program: its progress window, the start-up and the unattended update run.
add_library(tindra_core STATIC BarGauge.cpp ProgressForm.cpp MainWindowCode.cpp)
target_include_directories(tindra_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tindra_core PUBLIC Qt6::Widgets norv_bootloader norv_protocol norvtools
                                         tindra_image)

# The firmware library is chosen per program, so a variant can carry other lines.
add_executable(Tindra main.cpp)
target_link_libraries(Tindra PRIVATE tindra_core tindra_firmware)

# Compares a device's flash dump with the embedded firmware (scripts/demo and the benchmark).
add_library(flashcheck_core STATIC ${PROJECT_SOURCE_DIR}/tools/flashcheck/FlashCheck.cpp)
target_include_directories(flashcheck_core PUBLIC ${PROJECT_SOURCE_DIR}/tools/flashcheck)
target_link_libraries(flashcheck_core PUBLIC tindra_image)
add_executable(flashcheck ${PROJECT_SOURCE_DIR}/tools/flashcheck/flashcheck.cpp)
target_link_libraries(flashcheck PRIVATE flashcheck_core tindra_firmware)
