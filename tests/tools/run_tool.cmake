# Runs vantrell-xml on one file and checks its exit status, and its output or error text.
#   cmake -DTOOL=program -DINPUT=file -DEXIT=status [-DEXPECTED=file] [-DERROR=text]
#         [-DEMULATOR=runner] -P run_tool.cmake
# (EMULATOR runs a cross-built program, e.g. under Wine.)
execute_process(COMMAND ${EMULATOR} ${TOOL} ${INPUT}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE error)
if(NOT status STREQUAL EXIT)
  message(FATAL_ERROR "exit status ${status}, expected ${EXIT}\n${output}${error}")
endif()
if(DEFINED EXPECTED)
  file(READ ${EXPECTED} expected)
  if(NOT output STREQUAL expected)
    message(FATAL_ERROR "output:\n${output}\nexpected:\n${expected}")
  endif()
endif()
if(DEFINED ERROR)
  string(FIND "${error}" "${ERROR}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "error text \"${error}\" lacks \"${ERROR}\"")
  endif()
endif()
