# Shared build rules: warnings, the module's components, split debug information.

# Warnings every target of ours compiles with.
function(vantrell_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /permissive-)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  endif()
endfunction()

# A component of the module: a static library, position-independent and with hidden symbols, so
# that only the exports of the shared library are visible.
#
#   vantrell_component(NAME [OBJECT] FOLDER folder
#                      HEADERS a.h ...            included by others as "folder/a.h"
#                      [PRIVATE_HEADERS b.h ...]  included so by the component's own sources only
#                      [SOURCES a.cpp ...] [POSIX_SOURCES a_posix.cpp ...] [WIN_SOURCES a_win.cpp ...]
#                      [DEPENDS targets...])
#
# defines the target vantrell_NAME from the files of VANTRELL/folder/. Its headers are reachable
# through an include folder of its own in the build tree that holds links to them and nothing else,
# so a component sees the headers of the components it depends on and no others: an include against
# the direction of the layers does not compile.
function(vantrell_component name)
  cmake_parse_arguments(ARG "OBJECT" "FOLDER"
    "HEADERS;PRIVATE_HEADERS;SOURCES;POSIX_SOURCES;WIN_SOURCES;DEPENDS" ${ARGN})
  if(NOT ARG_FOLDER)
    message(FATAL_ERROR "vantrell_component(${name}): FOLDER is missing")
  endif()
  set(sources ${ARG_SOURCES})
  if(WIN32)
    list(APPEND sources ${ARG_WIN_SOURCES})
  else()
    list(APPEND sources ${ARG_POSIX_SOURCES})
  endif()
  set(target vantrell_${name})
  if(ARG_OBJECT)
    add_library(${target} OBJECT ${sources})
  elseif(sources)
    add_library(${target} STATIC ${sources})
  else()
    add_library(${target} INTERFACE)
  endif()
  set(scope PUBLIC)
  if(NOT sources)
    set(scope INTERFACE)
  endif()
  set(source_dir ${PROJECT_SOURCE_DIR}/VANTRELL/${ARG_FOLDER})
  set(public_root ${PROJECT_BINARY_DIR}/include/${name})
  set(private_root ${PROJECT_BINARY_DIR}/include/${name}-private)
  # Links to headers that are no longer listed must not outlive a configure.
  file(REMOVE_RECURSE ${public_root} ${private_root})
  vantrell_link_headers(${public_root}/${ARG_FOLDER} ${source_dir} ${ARG_HEADERS})
  target_include_directories(${target} ${scope} ${public_root})
  if(ARG_PRIVATE_HEADERS)
    vantrell_link_headers(${private_root}/${ARG_FOLDER} ${source_dir} ${ARG_PRIVATE_HEADERS})
    target_include_directories(${target} PRIVATE ${private_root})
  endif()
  target_link_libraries(${target} ${scope} ${ARG_DEPENDS})
  if(sources)
    set_target_properties(${target} PROPERTIES
      POSITION_INDEPENDENT_CODE ON
      CXX_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON)
    vantrell_warnings(${target})
  endif()
endfunction()

# Links each header of source_dir into dir (a copy where the system makes no links; the next
# configure refreshes it).
function(vantrell_link_headers dir source_dir)
  file(MAKE_DIRECTORY ${dir})
  foreach(header IN LISTS ARGN)
    if(NOT EXISTS ${source_dir}/${header})
      message(FATAL_ERROR "${source_dir}/${header}: no such header")
    endif()
    file(CREATE_LINK ${source_dir}/${header} ${dir}/${header} COPY_ON_ERROR SYMBOLIC)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source_dir}/${header})
  endforeach()
endfunction()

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
