# lantern_soname(VAR LIBRARY): the soname of a shared library file, read from its dynamic
# section, into the cache entry VAR. For the libraries loaded by soname only where they are used
# (dlopen), which the .deb must then name itself.
function(lantern_soname var library)
  find_program(LANTERN_OBJDUMP objdump REQUIRED)
  execute_process(COMMAND ${LANTERN_OBJDUMP} -p ${library} OUTPUT_VARIABLE dynamic)
  string(REGEX MATCH "SONAME +([^ \n]+)" soname "${dynamic}")
  if(NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "Cannot read the soname of ${library}")
  endif()
  set(${var} ${CMAKE_MATCH_1} CACHE INTERNAL "")
endfunction()
