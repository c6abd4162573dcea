# Turns an scdoc source into a manual page, fails on anything man warns about, and compresses
# it. Called by the build with SCDOC, MAN, GZIP, SOURCE and OUTPUT (the page without .gz).

execute_process(COMMAND ${SCDOC} INPUT_FILE ${SOURCE} OUTPUT_FILE ${OUTPUT}
                ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "scdoc rejected ${SOURCE}:\n${errors}")
endif()

# The pages hold Chinese menu names and the default face, so they are read in a UTF-8 locale,
# as any reader of them has. A fixed width keeps the warnings the same on every terminal.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=80
          ${MAN} --warnings -E UTF-8 -l ${OUTPUT}
  OUTPUT_VARIABLE rendered ERROR_VARIABLE warnings RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "" OR rendered STREQUAL "")
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "man does not take ${OUTPUT} cleanly (status ${status}):\n${warnings}")
endif()

execute_process(COMMAND ${GZIP} -9nf ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${OUTPUT}")
endif()
