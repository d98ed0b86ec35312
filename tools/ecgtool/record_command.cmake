# `ecgtool record`: the program's live link and recording writer on a serial
# port, a Bluetooth address or a pseudo-terminal.
add_library(ecgtool_record STATIC ${CMAKE_CURRENT_LIST_DIR}/record_command.cpp)
set_target_properties(ecgtool_record PROPERTIES AUTOMOC OFF)
target_include_directories(ecgtool_record PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(ecgtool_record PUBLIC lumbrix_device lumbrix_platform)
