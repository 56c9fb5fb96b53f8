# qir_run_time_name(VAR NAME DIRS...): the run-time name (SONAME) of the
# shared library NAME found in DIRS or the system's, for a library the code
# loads itself when first needed rather than links.
function(qir_run_time_name var name)
  find_library(QIR_LIBRARY_${name} NAMES ${name} HINTS ${ARGN} REQUIRED)
  file(REAL_PATH "${QIR_LIBRARY_${name}}" real)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p "${real}" OUTPUT_VARIABLE dynamic)
  if(NOT dynamic MATCHES "SONAME +([^\n ]+)")
    message(FATAL_ERROR "no run-time name in ${real}")
  endif()
  set(${var} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
