# Compiles a file holding only `#include "HEADER"` with COMPILER, FLAGS and the include folders
# INCLUDES (both separated by |) in the folder WORK. Fails unless the outcome is EXPECTED:
# "compiles", or "missing" (the compiler does not find the header).
string(REPLACE "|" ";" flags "${FLAGS}")
string(REPLACE "|" ";" includes "${INCLUDES}")
foreach(folder IN LISTS includes)
  list(APPEND flags "-I${folder}")
endforeach()
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/include.cpp "#include \"${HEADER}\"\n")
execute_process(COMMAND ${COMPILER} ${flags} include.cpp WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(EXPECTED STREQUAL "compiles")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "including ${HEADER} should compile, but:\n${output}")
  endif()
elseif(EXPECTED STREQUAL "missing")
  # The header itself must be what is missing, not something it includes.
  string(REGEX MATCH "include\\.cpp[^\n]*(${HEADER}: No such file|'${HEADER}' file not found|Cannot open include file: '${HEADER}')" found "${output}")
  if(status EQUAL 0 OR NOT found)
    message(FATAL_ERROR "including ${HEADER} should fail for want of the header, but:\n${output}")
  endif()
else()
  message(FATAL_ERROR "EXPECTED is compiles or missing, not \"${EXPECTED}\"")
endif()
