if(NOT TARGET ecgtool_pdf)
# `ecgtool pdf`: the page composer without a window. Included by the tool's
# CMakeLists.txt; the program links ecgtool_pdf and dispatches "pdf" to
# RunPdfCommand.
include(${CMAKE_CURRENT_LIST_DIR}/analyse_command.cmake)
add_library(ecgtool_pdf STATIC ${CMAKE_CURRENT_LIST_DIR}/pdf_command.cpp ${CMAKE_CURRENT_LIST_DIR}/installation_language.cpp)
target_include_directories(ecgtool_pdf PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(ecgtool_pdf PUBLIC ecgtool_analyse lumbrix_printing lumbrix_formats lumbrix_strings lumbrix_core Qt6::Gui)
endif()
