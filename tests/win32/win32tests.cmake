# The Win32 test program: the Win32 backends with GoogleTest, no Qt, run under Wine by
# tests/wine. Included by the cross build in tools/win32check.

enable_language(RC)
set(KIT_WIN32_TESTS ${CMAKE_CURRENT_LIST_DIR})

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Frames, checksums, the bootloader steps' arithmetic and the HEX reader are plain C++ and build
# for Windows as they are.
add_library(win32_protocol STATIC
    ${KIT_ROOT}/flasher/bootloader/Crc.cpp
    ${KIT_ROOT}/flasher/bootloader/FrameCodec.cpp
    ${KIT_ROOT}/flasher/bootloader/BootloaderSteps.cpp
    ${KIT_ROOT}/flasher/app/FirmwareImage.cpp)
target_include_directories(win32_protocol PUBLIC ${KIT_ROOT}/flasher/bootloader
                                                 ${KIT_ROOT}/flasher/app)
target_compile_options(win32_protocol PRIVATE ${KIT_WARNING_FLAGS})

add_library(win32_test_support STATIC
    ${KIT_WIN32_TESTS}/AnotherProgram.cpp
    ${KIT_WIN32_TESTS}/Peer.cpp
    ${KIT_WIN32_TESTS}/PortSetup.cpp
    ${KIT_WIN32_TESTS}/UpdateDriver.cpp)
target_include_directories(win32_test_support PUBLIC ${KIT_WIN32_TESTS})
target_link_libraries(win32_test_support PUBLIC win32_serial win32_portnames win32_protocol)
target_compile_options(win32_test_support PRIVATE ${KIT_WARNING_FLAGS})

# The programs the wizard's layer starts in its tests: one that records its current directory
# and arguments, and one that runs the elevated-task mode. Built beside the test program, where
# it finds them. Linked statically, so Wine needs no run-time libraries of the cross compiler.
add_executable(win32_argv_dump ${KIT_ROOT}/tests/installer_platform/argv_dump.cpp)
add_executable(win32_elevated_task_probe ${KIT_ROOT}/tests/installer_platform/elevated_task_probe.cpp)
target_link_libraries(win32_elevated_task_probe PRIVATE win32_installer_platform)
foreach(helper win32_argv_dump win32_elevated_task_probe)
    target_compile_options(${helper} PRIVATE ${KIT_WARNING_FLAGS})
    target_link_options(${helper} PRIVATE -static)
endforeach()

add_executable(win32_tests
    ${KIT_WIN32_TESTS}/ManifestTest_win32.cpp
    ${KIT_WIN32_TESTS}/SerialDeviceTest.cpp
    ${KIT_WIN32_TESTS}/SerialSeamTest_win32.cpp
    ${KIT_WIN32_TESTS}/UpdateTest.cpp
    ${KIT_WIN32_TESTS}/DeviceMapTest_win32.cpp
    ${KIT_WIN32_TESTS}/ChildProcessTest_win32.cpp
    ${KIT_WIN32_TESTS}/ElevationTest_win32.cpp
    ${KIT_WIN32_TESTS}/AnsiCodePageTest_win32.cpp
    ${KIT_WIN32_TESTS}/ConsoleControlTest_win32.cpp
    ${KIT_WIN32_TESTS}/PortDiagnosisTest_win32.cpp
    ${KIT_WIN32_TESTS}/SerialPortsTest_win32.cpp
    ${KIT_WIN32_TESTS}/TestFiles_win32.cpp
    ${KIT_ROOT}/tests/support/TempDir.cpp
    ${KIT_ROOT}/installer/resources/manifest.rc)
target_include_directories(win32_tests PRIVATE ${KIT_ROOT}/tests/support)
# ntdll: the serial checks read the file mode of the port's handle.
target_link_libraries(win32_tests PRIVATE win32_test_support win32_installer_platform
                                          win32_cli_portcheck win32_cli_console_control
                                          win32_serial_ports GTest::gtest_main
                                          ntdll)
target_compile_options(win32_tests PRIVATE ${KIT_WARNING_FLAGS})
target_link_options(win32_tests PRIVATE -static)
add_dependencies(win32_tests win32_argv_dump win32_elevated_task_probe)

# The Win32 halves of the benchmarks under Wine (scripts/bench).
add_executable(win32_write_wait ${KIT_WIN32_TESTS}/WriteWaitBench.cpp)
add_executable(win32_update ${KIT_WIN32_TESTS}/UpdateBench.cpp)
foreach(bench win32_write_wait win32_update)
    target_link_libraries(${bench} PRIVATE win32_test_support)
    target_compile_options(${bench} PRIVATE ${KIT_WARNING_FLAGS})
    target_link_options(${bench} PRIVATE -static)
endforeach()

# What the Windows kit's checks (tests/windows/check-*.sh) run beside the kit: the bridge's
# entry in the serial device map, a flasher that claims success without updating anything, and
# the reader of a program's version resource and icon, the reader of a window's rectangle, the
# probe that asks a window whether it answers, and a console session that presses Ctrl+C.
add_executable(win32_serialcomm ${KIT_ROOT}/tests/windows/serialcomm.cpp)
target_link_options(win32_serialcomm PRIVATE -municode)
add_executable(win32_version_info ${KIT_ROOT}/tests/windows/version_info.cpp)
target_link_options(win32_version_info PRIVATE -municode)
target_link_libraries(win32_version_info PRIVATE version)
add_executable(win32_window_rect ${KIT_ROOT}/tests/windows/window_rect.cpp)
target_link_options(win32_window_rect PRIVATE -municode)
add_executable(win32_window_answers ${KIT_ROOT}/tests/windows/window_answers.cpp)
target_link_options(win32_window_answers PRIVATE -municode)
add_executable(win32_console_session ${KIT_ROOT}/tests/windows/console_session.cpp)
target_link_options(win32_console_session PRIVATE -municode)
add_executable(win32_broken_flasher ${KIT_ROOT}/tests/windows/broken_flasher.cpp)
set_target_properties(win32_broken_flasher PROPERTIES WIN32_EXECUTABLE ON)
foreach(tool win32_serialcomm win32_broken_flasher win32_version_info win32_window_rect
             win32_window_answers win32_console_session)
    target_compile_options(${tool} PRIVATE ${KIT_WARNING_FLAGS})
    target_link_options(${tool} PRIVATE -static)
endforeach()
