# Runs vantrell-xml on one file and checks its exit status, and its output or error text. With
# WRITTEN, the tool writes the document to that file in ENCODING, and the file must read back
# to the same output.
#   cmake -DTOOL=program -DINPUT=file -DEXIT=status [-DEXPECTED=file] [-DERROR=text]
#         [-DWRITTEN=file -DENCODING=name] [-DEMULATOR=runner] -P run_tool.cmake
# (EMULATOR runs a cross-built program, e.g. under Wine.)
set(options)
if(DEFINED WRITTEN)
  set(options --write ${WRITTEN} --encoding ${ENCODING})
endif()
execute_process(COMMAND ${EMULATOR} ${TOOL} ${options} ${INPUT}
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
if(DEFINED WRITTEN AND EXIT EQUAL 0)
  execute_process(COMMAND ${EMULATOR} ${TOOL} --input-encoding ${ENCODING} ${WRITTEN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE again)
  string(REGEX REPLACE "\"start\": [0-9]+" "" again "${again}")
  string(REGEX REPLACE "\"start\": [0-9]+" "" output "${output}")
  if(NOT again STREQUAL output)
    message(FATAL_ERROR "written in ${ENCODING}, read back:\n${again}\nexpected:\n${output}")
  endif()
endif()
