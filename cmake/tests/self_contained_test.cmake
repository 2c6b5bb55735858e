# The syntax-only pass over a compile database: a file that uses a header it does not include
# fails on its own, a file that includes what it uses passes, a source under the build
# directory (generated, absent until the build runs) is left out, and a file that an earlier build
# of the same target compiled first in its batch, or unbatched, is not compiled again, once that
# build has left its object file.
cmake_minimum_required(VERSION 3.25)
foreach(required MODULE WORK_DIR CXX NINJA)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "self_contained_test: -D${required}=... is required")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
set(src "${WORK_DIR}/src")
set(build "${WORK_DIR}/build")
file(MAKE_DIRECTORY "${src}/include" "${build}/checks")
file(WRITE "${src}/include/widget.h" "#pragma once\nstruct Widget { int size; };\n")
file(WRITE "${src}/includes_it.cc" "#include \"widget.h\"\nint first(Widget w) { return w.size; }\n")
# Compiles in a batch after includes_it.cc, not on its own.
file(WRITE "${src}/forgets_it.cc" "int second(Widget w) { return w.size; }\n")

function(write_database)
  set(entries "")
  foreach(name IN LISTS ARGN)
    if(name STREQUAL "generated.cc")
      set(file "${build}/generated.cc")
    else()
      set(file "${src}/${name}")
    endif()
    list(APPEND entries "{\"directory\": \"${build}\", \"command\": \"${CXX} -I${src}/include -o CMakeFiles/t.dir/${name}.o -c ${file}\", \"file\": \"${file}\"}")
  endforeach()
  list(JOIN entries ",\n" joined)
  file(WRITE "${build}/compile_commands.json" "[\n${joined}\n]\n")
endfunction()

# check(EXPECT_OK [-DCOMPILED_ALONE_BY=...])
function(check expect_ok)
  file(REMOVE_RECURSE "${build}/checks")
  execute_process(COMMAND "${CMAKE_COMMAND}" -DCOMPILE_COMMANDS=${build}/compile_commands.json
                          ${ARGN} -DOUTPUT=${build}/checks/build.ninja -P "${MODULE}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "writing the ninja file failed:\n${out}")
  endif()
  execute_process(COMMAND "${NINJA}" -C "${build}/checks"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expect_ok AND NOT status EQUAL 0)
    message(FATAL_ERROR "expected every file to pass alone:\n${out}")
  endif()
  if(NOT expect_ok AND (status EQUAL 0 OR NOT out MATCHES "forgets_it\\.cc"))
    message(FATAL_ERROR "expected forgets_it.cc to fail alone (status ${status}):\n${out}")
  endif()
  if(out MATCHES "generated\\.cc")
    message(FATAL_ERROR "a generated source was checked:\n${out}")
  endif()
endfunction()

write_database(includes_it.cc forgets_it.cc generated.cc)
check(FALSE)
write_database(includes_it.cc generated.cc)
check(TRUE)
if(NOT EXISTS "${build}/checks/CMakeFiles/t.dir/includes_it.cc.checked")
  message(FATAL_ERROR "no stamp for the file that passed")
endif()

# The batched build put includes_it.cc first in its batch and forgets_it.cc after it: the first
# has shown it stands alone, the second has not.
set(batch "${WORK_DIR}/batched/CMakeFiles/t.dir/Unity/unity_0_cxx.cxx")
file(WRITE "${batch}"
     "/* generated */\n\n#include \"${src}/includes_it.cc\"\n#include \"${src}/forgets_it.cc\"\n")
file(WRITE "${WORK_DIR}/batched/compile_commands.json"
     "[{\"directory\": \"${WORK_DIR}/batched\", \"file\": \"${batch}\", \"command\": "
     "\"${CXX} -I${src}/include -o CMakeFiles/t.dir/Unity/unity_0_cxx.cxx.o -c ${batch}\"}]\n")
write_database(includes_it.cc forgets_it.cc)
# A build asked for other targets lists this batch too, but never compiled it: nothing is trusted.
check(FALSE -DCOMPILED_ALONE_BY=${WORK_DIR}/batched/compile_commands.json)
file(READ "${build}/checks/build.ninja" written)
if(NOT written MATCHES "includes_it\\.cc")
  message(FATAL_ERROR "a batch the build never compiled was trusted:\n${written}")
endif()
file(WRITE "${WORK_DIR}/batched/CMakeFiles/t.dir/Unity/unity_0_cxx.cxx.o" "")
check(FALSE -DCOMPILED_ALONE_BY=${WORK_DIR}/batched/compile_commands.json)
file(READ "${build}/checks/build.ninja" written)
if(written MATCHES "includes_it\\.cc")
  message(FATAL_ERROR "the file the batched build compiled first was checked again:\n${written}")
endif()

# Several builds: one that compiled the file unbatched counts as well as a batch's first place.
file(REMOVE "${WORK_DIR}/batched/CMakeFiles/t.dir/Unity/unity_0_cxx.cxx.o")
set(unbatched "${WORK_DIR}/unbatched")
file(WRITE "${unbatched}/CMakeFiles/t.dir/includes_it.cc.o" "")
file(WRITE "${unbatched}/compile_commands.json"
     "[{\"directory\": \"${unbatched}\", \"file\": \"${src}/includes_it.cc\", \"command\": "
     "\"${CXX} -I${src}/include -O3 -o CMakeFiles/t.dir/includes_it.cc.o -c ${src}/includes_it.cc\"}]\n")
check(FALSE "-DCOMPILED_ALONE_BY=${WORK_DIR}/batched/compile_commands.json\;${unbatched}/compile_commands.json")
file(READ "${build}/checks/build.ninja" written)
if(written MATCHES "includes_it\\.cc" OR NOT written MATCHES "forgets_it\\.cc")
  message(FATAL_ERROR "the file an unbatched build compiled was checked again:\n${written}")
endif()
