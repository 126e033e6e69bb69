# Rules read from the sources that no compiler checks:
#   MODE=entries      every exported function (KQ_API, KQ_CXX_API) defined in
#                     sdk/ opens with KQ_C_ENTRY or KQ_LOCAL_C_ENTRY, so
#                     none can let an exception out or swallow a forced
#                     unwind;
#   MODE=catch_all    no catch (...) in sdk/ or csdk/ outside
#                     core/c_boundary.*: every other catch-all is
#                     KQ_CATCH_ALL, which lets a forced unwind through;
#   MODE=run_mode     the run mode of the configuration is asked only through
#                     the predicates of sdk/core/config.h (in_backtest,
#                     in_live, run_mode_set): no other file of sdk/ or csdk/
#                     reads the `mode` member;
#   MODE=error_names  every KQ_ERR_ name the public headers mention exists
#                     in the list of sdk/include/kqerrors.h.
#
#   cmake -DMODE=<mode> -DSOURCE_DIR=<repository> -P kq_source_rules.cmake

cmake_minimum_required(VERSION 3.18)

if(NOT DEFINED SOURCE_DIR OR NOT DEFINED MODE)
  message(FATAL_ERROR "kq_source_rules.cmake: MODE and SOURCE_DIR must be set")
endif()

set(failures "")
if(MODE STREQUAL "run_mode")
  # A line with `cfg->mode`, `get_config()->mode`, `config.mode`; not
  # match_mode and the like, nor a local variable named mode.
  set(read_mode "[^\n]*(->|\\.)[ \t]*mode([^A-Za-z0-9_\n][^\n]*)?\n")
  # The lines of a file, semicolons and brackets out of the way of CMake's
  # lists.
  function(lines_reading_mode file out)
    file(READ ${file} text)
    string(REPLACE ";" "" text "${text}")
    string(REPLACE "[" "<" text "${text}")
    string(REPLACE "]" ">" text "${text}")
    string(REGEX MATCHALL "${read_mode}" lines "${text}")
    set(${out} "${lines}" PARENT_SCOPE)
  endfunction()
  file(GLOB_RECURSE sources ${SOURCE_DIR}/sdk/*.h ${SOURCE_DIR}/sdk/*.cpp ${SOURCE_DIR}/csdk/*.h
       ${SOURCE_DIR}/csdk/*.cpp)
  set(home ${SOURCE_DIR}/sdk/core/config.h)
  list(REMOVE_ITEM sources ${home})
  foreach(src ${sources})
    lines_reading_mode(${src} lines)
    foreach(line ${lines})
      file(RELATIVE_PATH rel ${SOURCE_DIR} ${src})
      string(STRIP "${line}" line)
      list(APPEND failures "${rel}: '${line}' reads the run mode (ask in_backtest, in_live or run_mode_set)")
    endforeach()
  endforeach()
  # A pattern that stopped matching would pass every file.
  lines_reading_mode(${home} own)
  list(LENGTH own n)
  if(n LESS 3)
    list(APPEND failures "sdk/core/config.h: the predicates' own reads are not seen: the pattern is stale")
  endif()
elseif(MODE STREQUAL "error_names")
  file(READ ${SOURCE_DIR}/sdk/include/kqerrors.h errors)
  string(REGEX MATCHALL "X\\([A-Z0-9_]+," entries "${errors}")
  set(known "")
  foreach(e ${entries})
    string(REGEX REPLACE "X\\(([A-Z0-9_]+)," "KQ_ERR_\\1" name "${e}")
    list(APPEND known ${name})
  endforeach()
  list(LENGTH known n)
  if(n LESS 40)
    list(APPEND failures "only ${n} codes read from kqerrors.h; the pattern no longer sees them")
  endif()
  file(GLOB headers ${SOURCE_DIR}/sdk/include/*.h)
  foreach(h ${headers})
    file(READ ${h} text)
    string(REGEX MATCHALL "KQ_ERR_[A-Z0-9_]+" names "${text}")
    list(REMOVE_DUPLICATES names)
    foreach(name ${names})
      if(NOT name IN_LIST known)
        file(RELATIVE_PATH rel ${SOURCE_DIR} ${h})
        list(APPEND failures "${rel}: ${name} is not a code of kqerrors.h")
      endif()
    endforeach()
  endforeach()
elseif(MODE STREQUAL "entries")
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
      if(NOT def MATCHES "\\{([ \t\r\n\\\\]*//[^;\n]*)*[ \t\r\n\\\\]*(return )?KQ_(LOCAL_)?C_ENTRY\\(")
        string(REGEX MATCH "[A-Za-z_0-9]+\\(" name "${def}")
        file(RELATIVE_PATH rel ${SOURCE_DIR} ${src})
        list(APPEND failures "${rel}: ${name}...) does not open with KQ_C_ENTRY or KQ_LOCAL_C_ENTRY")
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
  message(FATAL_ERROR "kq_source_rules.cmake: unknown MODE ${MODE}")
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "source rule broken:\n  ${text}")
endif()
