# Shared build rules: warnings, components and optional sub-folders.

# Warnings every target of ours compiles with.
function(vantrell_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /permissive-)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  endif()
endfunction()

# A component of the module: a static library, position-independent and with
# hidden symbols, so that only the exports of the shared library are visible.
#   vantrell_component(NAME SOURCES a.cpp b.cpp DEPENDS vantrell_platform)
# defines the target vantrell_NAME; headers are included as "NAME/file.h".
function(vantrell_component name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(vantrell_${name} STATIC ${ARG_SOURCES})
  target_include_directories(vantrell_${name} PUBLIC ${PROJECT_SOURCE_DIR}/VANTRELL)
  target_link_libraries(vantrell_${name} PUBLIC ${ARG_DEPENDS})
  set_target_properties(vantrell_${name} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  vantrell_warnings(vantrell_${name})
endfunction()

# Sources of a folder for this platform: every .cpp except the other
# platform's variants (name_posix.cpp / name_win.cpp).
function(vantrell_platform_sources out dir)
  file(GLOB all CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(WIN32)
    list(FILTER all EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER all EXCLUDE REGEX "_win\\.cpp$")
  endif()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# add_subdirectory for each named folder that has a CMakeLists.txt.
macro(vantrell_add_subdirs)
  foreach(sub IN ITEMS ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/CMakeLists.txt)
      add_subdirectory(${sub})
    endif()
  endforeach()
endmacro()
