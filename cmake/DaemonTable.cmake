# The daemons the monitor knows, read from its one table (monitor/DaemonTable.h),
# so that the example daemons, the systemd units and the init scripts are made
# for exactly the words the program accepts. Sets ROZADEZOD_DAEMONS (the words,
# in the table's order) and, per word, ROZADEZOD_SUPERVISOR_LOCK_<word> (the
# monitor's lock file for it).
function(rozadezod_read_daemon_table header)
  file(READ "${header}" text)
  string(REGEX MATCH "daemonTable\\[\\] = {([^;]*)\n};" table "${text}")
  if(NOT table)
    message(FATAL_ERROR "${header}: no daemonTable[] = { ... };")
  endif()
  # One brace pair per daemon: {"word", "pid file", "description", "socket" or
  # nullptr, "supervisor lock", and what may follow}.
  string(REGEX MATCHALL "{[^{}]*}" entries "${CMAKE_MATCH_1}")
  set(words "")
  foreach(entry IN LISTS entries)
    string(REGEX MATCHALL "\"[^\"]*\"|nullptr" fields "${entry}")
    list(LENGTH fields count)
    if(count LESS 5)
      message(FATAL_ERROR "${header}: a daemonTable entry of ${count} fields, not 5 or more: ${entry}")
    endif()
    list(GET fields 0 word)
    list(GET fields 4 lock)
    string(REPLACE "\"" "" word "${word}")
    string(REPLACE "\"" "" lock "${lock}")
    if(NOT word MATCHES "^[a-z]+$" OR NOT lock MATCHES "^/.*\\.lock$")
      message(FATAL_ERROR "${header}: no daemon word and lock file in ${entry}")
    endif()
    # A record beside the lock must be its ".state" file: the package's purge
    # removes it by that name.
    if(count GREATER 5)
      list(GET fields 5 record)
      string(REGEX REPLACE "\\.lock$" ".state" state "${lock}")
      if(NOT record STREQUAL "\"${state}\"")
        message(FATAL_ERROR "${header}: the record of ${word} is ${record}, not ${state}")
      endif()
    endif()
    list(APPEND words "${word}")
    set(ROZADEZOD_SUPERVISOR_LOCK_${word} "${lock}" PARENT_SCOPE)
  endforeach()
  if(NOT words)
    message(FATAL_ERROR "${header}: no entries in daemonTable")
  endif()
  set(ROZADEZOD_DAEMONS "${words}" PARENT_SCOPE)
endfunction()
