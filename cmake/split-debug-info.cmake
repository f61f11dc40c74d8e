# Post-build step of a shipped binary: moves its debug information into a file beside it, strips
# it, links it to that file and prints both sizes.
#   cmake -DOBJCOPY=... -DSTRIP=... -DBINARY=path/VANTRELL.dll -P split-debug-info.cmake
# The debug file (BINARY.debug) is what a debugger or crash-dump tool loads for the stripped
# binary: it keeps the sections the strip removes, and the binary names it (with a checksum)
# in its .gnu_debuglink section, looked up beside the binary.
foreach(variable OBJCOPY STRIP BINARY)
  if(NOT ${variable})
    message(FATAL_ERROR "split-debug-info.cmake: ${variable} not given")
  endif()
endforeach()

get_filename_component(folder ${BINARY} DIRECTORY)
get_filename_component(name ${BINARY} NAME)
set(debug_name ${name}.debug)

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${folder} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "split-debug-info.cmake: ${ARGN} failed (${result})")
  endif()
endfunction()

run(${OBJCOPY} --only-keep-debug ${name} ${debug_name})
run(${STRIP} --strip-all ${name})
# Run in the binary's folder, so that the link holds the bare file name.
run(${OBJCOPY} --add-gnu-debuglink=${debug_name} ${name})

file(SIZE ${BINARY} size)
file(SIZE ${folder}/${debug_name} debug_size)
message(STATUS "${name}: ${size} bytes (debug information: ${debug_name}, ${debug_size} bytes)")
