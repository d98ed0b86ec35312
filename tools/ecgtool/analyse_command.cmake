if(NOT TARGET ecgtool_analyse)
# `ecgtool analyse`: the program's analysis path without a window. Included by
# the tool's CMakeLists.txt and by pdf_command.cmake (the report of a file
# without an analysis runs it too).
add_library(ecgtool_analyse STATIC ${CMAKE_CURRENT_LIST_DIR}/analyse_command.cpp)
set_target_properties(ecgtool_analyse PROPERTIES AUTOMOC OFF)
target_include_directories(ecgtool_analyse PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(ecgtool_analyse PUBLIC lumbrix_analysis lumbrix_interface lumbrix_formats lumbrix_strings lumbrix_core)
endif()
