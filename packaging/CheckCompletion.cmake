# Fails when the bash completion COMPLETION does not offer every option that `CLI --help` lists,
# or offers other names for an option's values than the help text lists (as "a|b|c"). The
# completion function is run in bash, without the bash-completion package, as a shell would.

cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${CLI} --help OUTPUT_VARIABLE help ERROR_VARIABLE errors
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${CLI} --help failed (${status}):\n${errors}")
endif()

# What the completion offers for the words typed so far, the last being completed; sorted.
function(complete out)
  set(words "")
  foreach(word IN LISTS ARGN)
    string(APPEND words " '${word}'")
  endforeach()
  execute_process(
    COMMAND bash --norc --noprofile -c "source '${COMPLETION}' || exit 3
COMP_WORDS=(leafloom-cli${words}); COMP_CWORD=$((\${#COMP_WORDS[@]} - 1))
_leafloom_cli leafloom-cli \"\${COMP_WORDS[COMP_CWORD]}\" \"\${COMP_WORDS[COMP_CWORD-1]}\" || exit 4
printf '%s\\n' \"\${COMPREPLY[@]}\""
    OUTPUT_VARIABLE offered ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "completing '${words}' failed (${status}): ${errors}")
  endif()
  string(STRIP "${offered}" offered)
  string(REPLACE "\n" ";" offered "${offered}")
  list(SORT offered)
  set(${out} "${offered}" PARENT_SCOPE)
endfunction()

string(REPLACE ";" "\\;" help "${help}")
string(REPLACE "\n" ";" lines "${help}")
set(options)
set(failures)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[ \t]+(-[^ \t]+)")
    continue()
  endif()
  string(REPLACE "," ";" names "${CMAKE_MATCH_1}")
  list(APPEND options ${names})
  # A value's names: the first word of the line that lists them as a|b|c.
  if(line MATCHES "[ :]([a-z0-9-]+(\\|[a-z0-9-]+)+)")
    string(REPLACE "|" ";" expected "${CMAKE_MATCH_1}")
    list(SORT expected)
    foreach(name IN LISTS names)
      complete(offered ${name} "")
      if(NOT offered STREQUAL expected)
        list(APPEND failures "${name} offers '${offered}', --help lists '${expected}'")
      endif()
    endforeach()
  endif()
endforeach()
if(NOT "--help" IN_LIST options OR NOT "--palette" IN_LIST options)
  message(FATAL_ERROR "No options read from ${CLI} --help:\n${help}")
endif()

complete(offered "-")
foreach(option IN LISTS options)
  if(NOT option IN_LIST offered)
    list(APPEND failures "${option} is not offered")
  endif()
endforeach()

list(LENGTH options count)
if(failures)
  list(JOIN failures "\n  " failures)
  message(FATAL_ERROR "${COMPLETION} against ${CLI} --help:\n  ${failures}")
endif()
message(STATUS "All ${count} options of --help, and the names of their values, are completed")
