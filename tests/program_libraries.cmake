# The program loads libcups and the SNMP library only when it first reaches
# a network printer: neither may be among the libraries every run maps.
execute_process(COMMAND ${READELF} --dynamic ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[libc\\.so")
  message(FATAL_ERROR "no list of needed libraries in ${PROGRAM}")
endif()
if(dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[(lib(cups|netsnmp)[^]]*)\\]")
  message(FATAL_ERROR "${PROGRAM} needs ${CMAKE_MATCH_1} at start-up")
endif()
