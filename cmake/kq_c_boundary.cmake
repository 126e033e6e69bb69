# The rules of the C boundary, read from the sources:
#   MODE=entries    every exported function (KQ_API, KQ_CXX_API) defined in
#                   sdk/ opens with KQ_C_ENTRY, so none can let an exception
#                   out or swallow a forced unwind;
#   MODE=catch_all  no catch (...) in sdk/ or csdk/ outside core/c_boundary.*:
#                   every other catch-all is KQ_CATCH_ALL, which lets a forced
#                   unwind through.
#
#   cmake -DMODE=<mode> -DSOURCE_DIR=<repository> -P kq_c_boundary.cmake

cmake_minimum_required(VERSION 3.18)

if(NOT DEFINED SOURCE_DIR OR NOT DEFINED MODE)
  message(FATAL_ERROR "kq_c_boundary.cmake: MODE and SOURCE_DIR must be set")
endif()

set(failures "")
if(MODE STREQUAL "entries")
  file(GLOB_RECURSE sources ${SOURCE_DIR}/sdk/*.h ${SOURCE_DIR}/sdk/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/sdk/include/")
  set(count 0)
  foreach(src ${sources})
    file(READ ${src} text)
    # Square brackets group list elements in CMake and a backslash escapes
    # the separator after it: both out of the way first (a macro's line
    # continuations among them).
    string(REPLACE "[" "<" text "${text}")
    string(REPLACE "]" ">" text "${text}")
    string(REPLACE "\\" " " text "${text}")
    # From the export macro to the end of the body's first line after its
    # comments; semicolons are kept out so that each match stays one list
    # element.
    string(REGEX MATCHALL "KQ_(CXX_)?API[^;{]*\\{([ \t\r\n\\\\]*//[^;\n]*)*[ \t\r\n\\\\]*[^;\n]*" defs "${text}")
    foreach(def ${defs})
      math(EXPR count "${count} + 1")
      if(NOT def MATCHES "\\{([ \t\r\n\\\\]*//[^;\n]*)*[ \t\r\n\\\\]*(return )?KQ_C_ENTRY\\(")
        string(REGEX MATCH "[A-Za-z_0-9]+\\(" name "${def}")
        file(RELATIVE_PATH rel ${SOURCE_DIR} ${src})
        list(APPEND failures "${rel}: ${name}...) does not open with KQ_C_ENTRY")
      endif()
    endforeach()
  endforeach()
  # A pattern that stopped matching would pass every file.
  if(count LESS 100)
    list(APPEND failures "only ${count} exported definitions found; the pattern no longer sees them")
  endif()
elseif(MODE STREQUAL "catch_all")
  file(GLOB_RECURSE sources ${SOURCE_DIR}/sdk/*.h ${SOURCE_DIR}/sdk/*.cpp ${SOURCE_DIR}/csdk/*.h
       ${SOURCE_DIR}/csdk/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/sdk/core/c_boundary\\.(h|cpp)$")
  foreach(src ${sources})
    file(STRINGS ${src} lines REGEX "catch[ \t]*\\([ \t]*\\.\\.\\.[ \t]*\\)")
    foreach(line ${lines})
      file(RELATIVE_PATH rel ${SOURCE_DIR} ${src})
      string(STRIP "${line}" line)
      list(APPEND failures "${rel}: '${line}' swallows a forced unwind (write KQ_CATCH_ALL)")
    endforeach()
  endforeach()
else()
  message(FATAL_ERROR "kq_c_boundary.cmake: unknown MODE ${MODE}")
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "C boundary rule broken:\n  ${text}")
endif()
