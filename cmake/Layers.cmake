# lumbrix_library(NAME QT_FREE|QT SOURCES ... DEPENDS ...)
#
# Declares one layer of the tree. A Qt-free layer may not link Qt at all, so a
# stray Qt include there fails the build instead of slipping in.
function(lumbrix_library name kind)
  cmake_parse_arguments(L "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${L_DEPENDS})
  if(kind STREQUAL "QT_FREE")
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
    foreach(dep IN LISTS L_DEPENDS)
      if(dep MATCHES "^Qt")
        message(FATAL_ERROR "${name} is a Qt-free layer but depends on ${dep}")
      endif()
    endforeach()
  endif()
endfunction()
