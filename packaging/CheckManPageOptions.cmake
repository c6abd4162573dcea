# Fails when an option that `CLI --help` lists is not in the manual page PAGE (an scdoc
# source), where every option is set in bold as *-x* or *--name*.

cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${CLI} --help OUTPUT_VARIABLE help ERROR_VARIABLE errors
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${CLI} --help failed (${status}):\n${errors}")
endif()
file(READ ${PAGE} page)

# Option lines start with the option names, comma-separated, before the value's name:
# "  -s,--seconds N ..." or "  --smooth ...".
string(REPLACE ";" "\\;" help "${help}")
string(REPLACE "\n" ";" lines "${help}")
set(options)
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]+(-[^ \t]+)")
    string(REPLACE "," ";" names "${CMAKE_MATCH_1}")
    list(APPEND options ${names})
  endif()
endforeach()

# A help text that no longer parses must not pass as "nothing missing".
if(NOT "--help" IN_LIST options OR NOT "--version" IN_LIST options)
  message(FATAL_ERROR "No options read from ${CLI} --help:\n${help}")
endif()

set(missing)
foreach(option IN LISTS options)
  string(FIND "${page}" "*${option}*" at)
  if(at EQUAL -1)
    list(APPEND missing ${option})
  endif()
endforeach()
list(LENGTH options count)
if(missing)
  list(JOIN missing " " missing)
  message(FATAL_ERROR "Options of ${CLI} --help missing from ${PAGE}: ${missing}")
endif()
message(STATUS "All ${count} option names of --help are in ${PAGE}")
