# The functions that hand their arguments to Format accept, at compile time, only numbers,
# enumerations and pointers: a call with any other argument must not compile. ASSERT's details,
# always a literal, must also fit their conversions, with no argument missing or left over.
#
# Run as a test: cmake -DSOURCE_DIR=<this project> -DWORK_DIR=<scratch> -DCXX_COMPILER=<compiler>
#   -P FormatArgumentChecks.cmake
cmake_minimum_required(VERSION 3.25)

foreach(variable SOURCE_DIR WORK_DIR CXX_COMPILER)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

# Each case: a name, whether it compiles, and the statements inside a function, with "~" for
# each semicolon.
set(cases
  "Format of numbers, enumerations and pointers|YES|String s~ Format(s, \"%d %s %lld %c\", 0, \"x\", 1LL, SysLog::SevInfo)~"
  "Format of a std::string|NO|String s~ Format(s, \"%s\", std::string(\"x\"))~"
  "Format of a va_list|NO|String s~ va_list list~ Format(s, \"%d\", list)~"
  "Write of numbers and texts|YES|SysLog log~ log.Write(SysLog::SevInfo, \"%s %d\", \"x\", 0)~"
  "Write of a std::string|NO|SysLog log~ log.Write(SysLog::SevInfo, \"%s\", std::string(\"x\"))~"
  "Write of a String|NO|SysLog log~ String s~ log.Write(SysLog::SevInfo, \"%z\", s)~"
  "ASSERT details of numbers|YES|int n = 1~ ASSERT(n > 0, \"n=%d\", n)~"
  "ASSERT details of a std::string|NO|ASSERT(false, \"%s\", std::string(\"x\"))~"
  "ASSERT details of every kind|YES|int n = 1~ String s~ ASSERT(n > 0, \"%d %lld %s %z %q 0x%P %.1f %%\", n, 2LL, \"x\", &s, &s, &n, 1.5)~"
  "ASSERT details that do not fit|NO|int n = 1~ ASSERT(n > 0, \"n=%lld\", n)~"
  "ASSERT details missing|NO|int n = 1~ ASSERT(n > 0, \"n=%d, m=%d\", n)~"
  "ASSERT details left over|NO|int n = 1~ ASSERT(n > 0, \"n\", n)~"
  "ASSERT details with a refused conversion|NO|int n = 1~ ASSERT(n > 0, \"n=%i\", n)~")

file(REMOVE_RECURSE "${WORK_DIR}")
set(failures "")
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 compiles)
  list(GET fields 2 statement)
  string(REPLACE "~" ";" statement "${statement}")
  math(EXPR index "${index} + 1")
  set(source "${WORK_DIR}/case${index}.cpp")
  file(WRITE "${source}"
    "#include \"lang/Assert.h\"\n#include \"lang/Format.h\"\n#include \"lang/String.h\"\n"
    "#include \"lang/SysLog.h\"\n#include <cstdarg>\n#include <string>\n"
    "void check() { ${statement} }\n")
  execute_process(
    COMMAND "${CXX_COMPILER}" -std=c++20 -fsyntax-only "-I${SOURCE_DIR}/src" "${source}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(compiles AND NOT status EQUAL 0)
    string(APPEND failures "  ${name}: does not compile\n${output}\n")
  elseif(NOT compiles AND status EQUAL 0)
    string(APPEND failures "  ${name}: compiles\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "argument checks:\n${failures}")
endif()
message(STATUS "${index} cases")
