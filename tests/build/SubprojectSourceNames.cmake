# Assertion file names come from the build: every translation unit is told its path relative to
# this project's own source directory. That must still hold when another CMake project includes
# this one as a subdirectory, where the top source directory is the other project's.
#
# Run as a test: cmake -DSOURCE_DIR=<this project> -DWORK_DIR=<scratch> -DGENERATOR=<generator>
#   -DCXX_COMPILER=<compiler> -P SubprojectSourceNames.cmake
cmake_minimum_required(VERSION 3.25)

foreach(variable SOURCE_DIR WORK_DIR GENERATOR CXX_COMPILER)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(WRITE "${WORK_DIR}/CMakeLists.txt"
  "cmake_minimum_required(VERSION 3.20)\n"
  "project(outer C CXX)\n"
  "add_subdirectory(\"${SOURCE_DIR}\" inner)\n")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${WORK_DIR}" -B "${WORK_DIR}/build" -G "${GENERATOR}" -Wno-dev
          "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
          -DROZADEZOD_TESTS=OFF -DROZADEZOD_BENCH=OFF
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring the outer project failed:\n${output}")
endif()

file(READ "${WORK_DIR}/build/compile_commands.json" commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")
set(names "")
foreach(index RANGE ${last})
  string(JSON command GET "${commands}" ${index} command)
  string(REGEX MATCH "ROZADEZOD_SOURCE_FILE=\\\\*\"([^\"\\\\]*)\\\\*\"" definition "${command}")
  if(definition)
    list(APPEND names "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(failures "")
foreach(expected src/lang/String src/lang/Assert src/util/DList monitor/main)
  if(NOT expected IN_LIST names)
    string(APPEND failures "  ${expected} is not among the names\n")
  endif()
endforeach()
foreach(name IN LISTS names)
  if(NOT name MATCHES "^(src|monitor|daemons|demo|tests)/[A-Za-z0-9_/]+$")
    string(APPEND failures "  ${name} is not a path relative to the project\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "source names inside another project:\n${failures}")
endif()
list(LENGTH names named)
message(STATUS "${named} source names, all relative to the project")
