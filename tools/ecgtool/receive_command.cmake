# `ecgtool receive`: the program's download link on a serial port or a
# pseudo-terminal.
add_library(ecgtool_receive STATIC ${CMAKE_CURRENT_LIST_DIR}/receive_command.cpp)
set_target_properties(ecgtool_receive PROPERTIES AUTOMOC OFF)
target_include_directories(ecgtool_receive PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(ecgtool_receive PUBLIC lumbrix_device lumbrix_platform)
