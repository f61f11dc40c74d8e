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

# For a shipped binary (option VANTRELL_SPLIT_DEBUG_INFO): after each link, its debug information
# goes into a file beside it (NAME.debug), the binary is stripped and linked to that file, and
# the build prints its size (cmake/split-debug-info.cmake).
function(vantrell_split_debug_info target)
  if(NOT VANTRELL_SPLIT_DEBUG_INFO)
    return()
  endif()
  if(NOT CMAKE_OBJCOPY OR NOT CMAKE_STRIP)
    message(FATAL_ERROR "VANTRELL_SPLIT_DEBUG_INFO needs objcopy and strip for this toolchain")
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DOBJCOPY=${CMAKE_OBJCOPY} -DSTRIP=${CMAKE_STRIP}
            -DBINARY=$<TARGET_FILE:${target}> -P ${PROJECT_SOURCE_DIR}/cmake/split-debug-info.cmake
    VERBATIM)
endfunction()
