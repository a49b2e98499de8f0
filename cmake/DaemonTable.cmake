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
  set(text "${CMAKE_MATCH_1}")
  # {"word", "pid file", "description", "socket" or nullptr, "supervisor lock"}
  set(string "\"([^\"]*)\"")
  set(gap ",[ \t\r\n]*")
  string(REGEX MATCHALL "{${string}${gap}${string}${gap}${string}${gap}(nullptr|${string})${gap}${string}}"
    entries "${text}")
  set(words "")
  foreach(entry IN LISTS entries)
    string(REGEX MATCH "{${string}${gap}${string}${gap}${string}${gap}(nullptr|${string})${gap}${string}}"
      parsed "${entry}")
    list(APPEND words "${CMAKE_MATCH_1}")
    set(ROZADEZOD_SUPERVISOR_LOCK_${CMAKE_MATCH_1} "${CMAKE_MATCH_6}" PARENT_SCOPE)
  endforeach()
  # Each entry opens with a brace; one that the pattern above does not read is a
  # change of the table's form that this reader must follow.
  string(REGEX MATCHALL "{[ \t\r\n]*\"" openings "${text}")
  list(LENGTH openings expected)
  list(LENGTH words found)
  if(found EQUAL 0 OR NOT found EQUAL expected)
    message(FATAL_ERROR "${header}: read ${found} of the ${expected} entries of daemonTable")
  endif()
  set(ROZADEZOD_DAEMONS "${words}" PARENT_SCOPE)
endfunction()
