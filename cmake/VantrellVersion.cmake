# The project's version information, in one place for both forms it takes in the library: the
# version record embedded in the Linux library (version_record.cpp.in) and the Windows resource
# file (version.rc.in). The build number is the third component of the project version.

# The values, set in the scope of the function that configures a template.
macro(vantrell_version_values)
  set(VANTRELL_VERSION_MAJOR ${PROJECT_VERSION_MAJOR})
  set(VANTRELL_VERSION_MINOR ${PROJECT_VERSION_MINOR})
  set(VANTRELL_VERSION_BUILD ${PROJECT_VERSION_PATCH})
  set(VANTRELL_VERSION_TEXT "${PROJECT_VERSION}")
  set(VANTRELL_PRODUCT_NAME "VANTRELL")
  set(VANTRELL_FILE_DESCRIPTION "Alert handling module")
  set(VANTRELL_COMPANY_NAME "The VANTRELL developers")
  set(VANTRELL_LEGAL_COPYRIGHT "Copyright (C) 2027 The VANTRELL developers")
  # The name the library is built and shipped under (VANTRELL/CMakeLists.txt), which installers
  # compare with the name a file was renamed to.
  if(WIN32)
    set(VANTRELL_ORIGINAL_FILENAME "VANTRELL.dll")
  else()
    set(VANTRELL_ORIGINAL_FILENAME "libvantrell.so")
  endif()
  # Fixed file information beyond the versions: all flags valid, only the debug flag (0x1) ever
  # set, on a build without optimisation and with assertions (every type but the optimised
  # ones, which define NDEBUG); 32-bit Windows NT; a dynamic-link library without subtype.
  set(VANTRELL_VERSION_FILE_FLAGS_MASK 0x3F)
  if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    set(VANTRELL_VERSION_FILE_FLAGS 0x0)
  else()
    set(VANTRELL_VERSION_FILE_FLAGS 0x1)
  endif()
  set(VANTRELL_VERSION_FILE_OS 0x40004)
  set(VANTRELL_VERSION_FILE_TYPE 0x2)
  set(VANTRELL_VERSION_FILE_SUBTYPE 0x0)
  # The one string table and translation: US English, UTF-16 (code page 1200).
  set(VANTRELL_VERSION_LANGUAGE 0x0409)
  set(VANTRELL_VERSION_CODE_PAGE 1200)
  set(VANTRELL_VERSION_STRING_TABLE "040904B0") # the two above as hexadecimal digits
endmacro()

# Embeds the version record in every binary that links target (a static library). On Linux the
# record is compiled into target, and consumers' links are told to keep the object that holds it;
# on Windows every program and library linking target compiles the resource file into itself.
function(vantrell_embed_version_record target)
  vantrell_version_values()
  if(WIN32)
    # Libraries carry the module library's resource; programs (tests, tools) the same as an
    # application's, without the library's file name.
    set(VANTRELL_ORIGINAL_FILENAME_VALUE
        "VALUE \"OriginalFilename\", \"${VANTRELL_ORIGINAL_FILENAME}\"")
    set(library_resource ${CMAKE_CURRENT_BINARY_DIR}/vantrell_version.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${library_resource} @ONLY)
    set(VANTRELL_VERSION_FILE_TYPE 0x1)
    set(VANTRELL_ORIGINAL_FILENAME_VALUE "")
    set(program_resource ${CMAKE_CURRENT_BINARY_DIR}/vantrell_version_program.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${program_resource} @ONLY)
    set(is_program "$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>")
    set(is_library "$<IN_LIST:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY;MODULE_LIBRARY>")
    target_sources(${target} INTERFACE "$<${is_program}:${program_resource}>"
                                       "$<${is_library}:${library_resource}>")
    return()
  endif()
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/version_record.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version_record.cpp.in ${generated} @ONLY)
  target_sources(${target} PRIVATE ${generated})
  target_link_options(${target} INTERFACE "LINKER:--undefined=vantrell_version_record")
endfunction()
