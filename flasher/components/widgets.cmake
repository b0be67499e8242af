# Chart and number field of the component library. The flasher links them but does not use them.
add_library(norv_widgets STATIC
    ${CMAKE_CURRENT_LIST_DIR}/Datenrheie.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Datenrheie.h
    ${CMAKE_CURRENT_LIST_DIR}/Norvdiagram.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Norvdiagram.h
    ${CMAKE_CURRENT_LIST_DIR}/Norvfloatedit.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Norvfloatedit.h)
target_include_directories(norv_widgets PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(norv_widgets PUBLIC Qt6::Widgets)
target_link_libraries(norvtools INTERFACE norv_widgets)

# A window with both components, to try them by hand.
add_executable(components_example ${PROJECT_SOURCE_DIR}/tools/components-example/main.cpp)
target_link_libraries(components_example PRIVATE norv_widgets)
