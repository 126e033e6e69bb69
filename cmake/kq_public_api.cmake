# The public API of libkq3-c, read from the public headers themselves, so a
# function declared there is exported and nothing else is; no hand-kept list.
#
# The headers are run through the compiler's preprocessor (as C++, so the
# C++ sections count and declarations written by macros are seen expanded);
# what they mark KQ_API (extern "C" + default visibility) is a C function,
# what they mark KQ_CXX_API (default visibility) is a C++ function or, after
# "class"/"struct", a C++ class with its members, vtable and type info.
#
#   cmake -DMODE=map   -DCXX=<compiler> -DINCLUDE_DIR=<sdk/include> -DWORK_DIR=<dir> -DOUT=<file.map> -P kq_public_api.cmake
#       writes the linker version script: the declared names global, every other symbol local.
#   cmake -DMODE=check -DCXX=<compiler> -DINCLUDE_DIR=<sdk/include> -DWORK_DIR=<dir> -DNM=<nm> -DLIBRARY=<lib.so> -P kq_public_api.cmake
#       compares the library's exported symbols with the declarations, both ways; fails on any difference.

cmake_minimum_required(VERSION 3.18)

foreach(var MODE CXX INCLUDE_DIR WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "kq_public_api.cmake: ${var} not set")
  endif()
endforeach()

# The characters after a name that end it: "f(", "C::", "C<".
set(KQ_NAME_END "[!A-Za-z0-9_]")

function(kq_read_public_api c_out cxx_fn_out cxx_class_out)
  file(GLOB headers ${INCLUDE_DIR}/*.h)
  list(SORT headers)
  set(tu "")
  foreach(h ${headers})
    string(APPEND tu "#include \"${h}\"\n")
  endforeach()
  file(MAKE_DIRECTORY ${WORK_DIR})
  file(WRITE ${WORK_DIR}/kq_public_api_scan.cpp "${tu}")
  execute_process(
    COMMAND ${CXX} -std=c++17 -E -I${INCLUDE_DIR} ${WORK_DIR}/kq_public_api_scan.cpp
    OUTPUT_VARIABLE text ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "preprocessing the public headers failed:\n${err}")
  endif()

  # Keep only what comes from the public headers: line markers name the
  # file the following lines come from.
  string(REPLACE ";" " " text "${text}")
  string(REPLACE "[" " " text "${text}")
  string(REPLACE "]" " " text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(ours "")
  set(keep FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^# [0-9]+ \"([^\"]*)\"")
      get_filename_component(dir "${CMAKE_MATCH_1}" DIRECTORY)
      get_filename_component(dir "${dir}" REALPATH)
      get_filename_component(inc "${INCLUDE_DIR}" REALPATH)
      if(dir STREQUAL inc)
        set(keep TRUE)
      else()
        set(keep FALSE)
      endif()
    elseif(keep)
      string(APPEND ours "${line}\n")
    endif()
  endforeach()

  set(vis "__attribute__ *\\( *\\( *visibility *\\( *\"default\" *\\) *\\) *\\)")
  string(REGEX MATCHALL "(class +|struct +|extern +\"C\" +)?${vis}[^;{}()]*" decls "${ours}")
  set(c_names "")
  set(cxx_fns "")
  set(cxx_classes "")
  foreach(d IN LISTS decls)
    string(REGEX REPLACE "${vis}" "" rest "${d}")
    string(STRIP "${rest}" rest)
    if(d MATCHES "^(class|struct) +${vis} *([A-Za-z_][A-Za-z0-9_]*)")
      list(APPEND cxx_classes ${CMAKE_MATCH_2})
      continue()
    endif()
    if(NOT rest MATCHES "([A-Za-z_][A-Za-z0-9_]*)$")
      message(FATAL_ERROR "unreadable public declaration: ${d}")
    endif()
    set(name ${CMAKE_MATCH_1})
    if(d MATCHES "^extern")
      list(APPEND c_names ${name})
    else()
      list(APPEND cxx_fns ${name})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES c_names)
  list(REMOVE_DUPLICATES cxx_fns)
  list(REMOVE_DUPLICATES cxx_classes)
  list(SORT c_names)
  if(NOT c_names)
    message(FATAL_ERROR "no exported declaration found in ${INCLUDE_DIR}")
  endif()
  set(${c_out} "${c_names}" PARENT_SCOPE)
  set(${cxx_fn_out} "${cxx_fns}" PARENT_SCOPE)
  set(${cxx_class_out} "${cxx_classes}" PARENT_SCOPE)
endfunction()

kq_read_public_api(C_NAMES CXX_FUNCTIONS CXX_CLASSES)

if(MODE STREQUAL "map")
  set(map "/* Generated from the public headers by cmake/kq_public_api.cmake. */\n{\n  global:\n")
  foreach(n ${C_NAMES})
    string(APPEND map "    ${n};\n")
  endforeach()
  if(CXX_FUNCTIONS OR CXX_CLASSES)
    string(APPEND map "    extern \"C++\" {\n")
    foreach(n ${CXX_FUNCTIONS})
      string(APPEND map "      ${n}${KQ_NAME_END}*;\n")
    endforeach()
    # Members, then "vtable for C", "typeinfo for C", "typeinfo name for
    # C" (also of C<T>), then thunks of its virtual functions.
    foreach(n ${CXX_CLASSES})
      string(APPEND map "      ${n}${KQ_NAME_END}*;\n      *?for?${n};\n      *?for?${n}${KQ_NAME_END}*;\n"
                        "      *thunk?to?${n}${KQ_NAME_END}*;\n")
    endforeach()
    string(APPEND map "    };\n")
  endif()
  string(APPEND map "  local: *;\n};\n")
  # Rewritten only when it changes, so the library is not relinked for
  # nothing.
  file(WRITE ${OUT}.tmp "${map}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUT}.tmp ${OUT})
  file(REMOVE ${OUT}.tmp)
  return()
endif()

if(NOT MODE STREQUAL "check")
  message(FATAL_ERROR "kq_public_api.cmake: MODE is map or check")
endif()

# Exported symbols, raw and demangled, in the same (symbol table) order.
execute_process(COMMAND ${NM} -D --defined-only --no-sort --format=posix ${LIBRARY}
                OUTPUT_VARIABLE raw RESULT_VARIABLE rc1)
execute_process(COMMAND ${NM} -D -C --defined-only --no-sort --format=posix ${LIBRARY}
                OUTPUT_VARIABLE demangled RESULT_VARIABLE rc2)
if(NOT rc1 EQUAL 0 OR NOT rc2 EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
foreach(v raw demangled)
  string(REPLACE ";" "<semicolon>" ${v} "${${v}}")
  string(REPLACE "[" "<" ${v} "${${v}}")
  string(REPLACE "]" ">" ${v} "${${v}}")
  string(REPLACE "\n" ";" ${v} "${${v}}")
endforeach()
list(LENGTH raw count)
list(LENGTH demangled count2)
if(NOT count EQUAL count2)
  message(FATAL_ERROR "nm listed ${count} raw and ${count2} demangled symbols")
endif()

# Names the linker itself defines in every shared object.
set(linker_names _init _fini _edata _end __bss_start)

set(failures "")
set(exported_c "")
set(seen_cxx "")
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last})
  list(GET raw ${i} r)
  list(GET demangled ${i} d)
  if(r STREQUAL "")
    continue()
  endif()
  # posix format: "<name> <type> <value> <size>"; the demangled name may
  # hold spaces, so the last three fields are cut from its end.
  string(REGEX REPLACE " [A-Za-z] [0-9a-fA-F]*( [0-9a-fA-F]*)?$" "" dname "${d}")
  string(REGEX REPLACE " .*$" "" rname "${r}")
  if(rname IN_LIST linker_names)
    continue()
  endif()
  if(NOT rname MATCHES "^_Z")
    list(APPEND exported_c ${rname})
    if(NOT rname IN_LIST C_NAMES)
      list(APPEND failures "exported but declared in no public header: ${rname}")
    endif()
    continue()
  endif()
  set(owner "")
  foreach(n ${CXX_FUNCTIONS} ${CXX_CLASSES})
    string(REGEX REPLACE "([][+*.^$?|()\\\\])" "\\\\\\1" re "${n}")
    if(dname MATCHES "^${re}[^A-Za-z0-9_]" OR dname MATCHES "(^| )(for|to) ${re}([^A-Za-z0-9_]|$)")
      set(owner ${n})
      break()
    endif()
  endforeach()
  if(owner STREQUAL "")
    list(APPEND failures "exported but declared in no public header: ${dname} (${rname})")
  else()
    list(APPEND seen_cxx ${owner})
  endif()
endforeach()

foreach(n ${C_NAMES})
  if(NOT n IN_LIST exported_c)
    list(APPEND failures "declared in a public header but not exported: ${n}")
  endif()
endforeach()
foreach(n ${CXX_FUNCTIONS} ${CXX_CLASSES})
  if(NOT n IN_LIST seen_cxx)
    list(APPEND failures "declared in a public header but not exported (C++): ${n}")
  endif()
endforeach()

list(LENGTH C_NAMES nc)
list(LENGTH CXX_FUNCTIONS nf)
list(LENGTH CXX_CLASSES ncl)
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "libkq3-c exports differ from its public headers:\n  ${text}")
endif()
message(STATUS "exports match the public headers: ${nc} C functions, ${nf} C++ functions, ${ncl} C++ classes")
