# Writes a file with vantrell-xml in one encoding and reads it with libxml2's xmllint: the file
# must be well-formed for xmllint and hold the same document as the input, as xmllint prints
# both in UTF-8.
#   cmake -DTOOL=program -DXMLLINT=xmllint -DINPUT=file -DWRITTEN=file -DENCODING=name
#         -P xmllint_round_trip.cmake
execute_process(COMMAND ${TOOL} --quiet --write ${WRITTEN} --encoding ${ENCODING} ${INPUT}
                RESULT_VARIABLE status ERROR_VARIABLE error)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "vantrell-xml exit status ${status}\n${error}")
endif()
foreach(file INPUT WRITTEN)
  execute_process(COMMAND ${XMLLINT} --encode UTF-8 ${${file}} RESULT_VARIABLE status
                  OUTPUT_VARIABLE ${file}_text ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "xmllint refuses ${${file}} (${ENCODING}):\n${error}")
  endif()
endforeach()
if(NOT INPUT_text STREQUAL WRITTEN_text)
  message(FATAL_ERROR "xmllint reads the file written in ${ENCODING} as:\n${WRITTEN_text}\n"
                      "and the input as:\n${INPUT_text}")
endif()
