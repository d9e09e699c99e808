# Runs vexlorn-rc on input that must not compile: it must fail, write no tables, and say why in
# the form file:line: error: message.
#   cmake -DCOMPILER=... -DSCRIPT=... -DHEADER=... -DOUTPUT=... -DEXPECTED=<regex> -P this file
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${COMPILER} ${SCRIPT} ${HEADER} Tables ${OUTPUT} ${OUTPUT}.d
    RESULT_VARIABLE result ERROR_VARIABLE message)
if(result EQUAL 0)
    message(FATAL_ERROR "vexlorn-rc accepted ${SCRIPT}")
endif()
if(NOT message MATCHES "${EXPECTED}")
    message(FATAL_ERROR "vexlorn-rc said\n${message}\nexpected a match of\n${EXPECTED}")
endif()
if(EXISTS ${OUTPUT})
    message(FATAL_ERROR "vexlorn-rc wrote tables for input it rejected")
endif()
