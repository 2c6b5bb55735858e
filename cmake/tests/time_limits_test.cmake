# harness_discover_tests puts a time limit on each case and on the discovery: a program whose
# `--list` hangs makes ctest fail with the discovery error within the limit, and every discovered
# case carries its TIMEOUT; harness_add_test puts one on the whole program. Run with
# -DMODULE=<HarnessDiscoverTests.cmake> -DWORK_DIR=<scratch>.

function(check condition_text)
  if(NOT (${ARGN}))
    message(FATAL_ERROR "check failed: ${condition_text}")
  endif()
endfunction()

# A project with one "test program", a shell script standing in for a harness executable,
# registered with `registration` ("harness_discover_tests" by default).
function(make_project name script discover_args)
  set(registration harness_discover_tests)
  if(ARGC GREATER 3)
    set(registration "${ARGV3}")
  endif()
  set(dir "${WORK_DIR}/${name}")
  file(MAKE_DIRECTORY "${dir}/src")
  file(WRITE "${dir}/src/program.sh" "#!/bin/sh\n${script}\n")
  file(CHMOD "${dir}/src/program.sh" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  file(WRITE "${dir}/src/CMakeLists.txt"
    "cmake_minimum_required(VERSION 3.25)\n"
    "project(${name} NONE)\n"
    "enable_testing()\n"
    "include([==[${MODULE}]==])\n"
    "add_executable(program IMPORTED)\n"
    "set_target_properties(program PROPERTIES IMPORTED_LOCATION \${CMAKE_CURRENT_SOURCE_DIR}/program.sh)\n"
    "${registration}(program ${discover_args})\n")
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${dir}/src" -B "${dir}/build"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  check("configuring ${name}: ${out}${err}" status EQUAL 0)
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")

# A `--list` that never answers: ctest must fail soon after the two-second limit, with the error.
make_project(hangs "exec sleep 600" "DISCOVERY_TIMEOUT 2")
string(TIMESTAMP started "%s")
execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" --test-dir "${WORK_DIR}/hangs/build"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
string(TIMESTAMP ended "%s")
math(EXPR elapsed "${ended} - ${started}")
check("ctest must fail when discovery hangs; got status ${status}" NOT status EQUAL 0)
check("ctest must end within the limit and a margin, took ${elapsed} s" elapsed LESS 30)
string(FIND "${out}${err}" "program: listing its cases took longer than 2 s" at)
check("the discovery error must name the program and the limit:\n${out}${err}" at GREATER -1)

# Every test of a project must carry TIMEOUT 42 and run its program under `timeout`, which sends
# SIGTERM at nine tenths of it (37.8 s).
function(check_limits project expected_count)
  execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" --test-dir "${WORK_DIR}/${project}/build"
                          --show-only=json-v1
                  RESULT_VARIABLE status OUTPUT_VARIABLE json ERROR_VARIABLE err TIMEOUT 120)
  check("ctest --show-only: ${err}" status EQUAL 0)
  string(JSON count LENGTH "${json}" tests)
  check("${expected_count} tests expected, got ${count}: ${json}" count EQUAL ${expected_count})
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON name GET "${json}" tests ${i} name)
    string(JSON command GET "${json}" tests ${i} command)
    string(JSON properties LENGTH "${json}" tests ${i} properties)
    set(timeout "")
    math(EXPR last_property "${properties} - 1")
    foreach(p RANGE ${last_property})
      string(JSON property GET "${json}" tests ${i} properties ${p} name)
      if(property STREQUAL "TIMEOUT")
        string(JSON timeout GET "${json}" tests ${i} properties ${p} value)
      endif()
    endforeach()
    check("${name} must carry TIMEOUT 42, has '${timeout}'" timeout EQUAL 42)
    string(FIND "${command}" "37.800" at)
    check("${name} must be stopped at 37.8 s: ${command}" at GREATER -1)
  endforeach()
endfunction()

# A program that lists two cases: each is registered with the TIMEOUT asked for.
make_project(lists "printf 'first: test\\nsecond: test\\n\\n2 tests, 0 benchmarks\\n'" "TIMEOUT 42")
check_limits(lists 2)
# The same program registered whole.
make_project(whole "exit 0" "TIMEOUT 42" harness_add_test)
check_limits(whole 1)

# TIMEOUT 1, the smallest: the case is stopped early enough to clean up before CTest's own limit.
# The "case" makes a directory and a grandchild, and removes both when it gets SIGTERM.
set(made "${WORK_DIR}/shortest-made")
make_project(shortest
  "if [ \"\$1\" = --list ]; then printf 'slow: test\\n'; exit 0; fi
mkdir -p '${made}'
sleep 30 & grandchild=\$!
trap 'kill \$grandchild; rmdir \"${made}\"; exit 143' TERM
wait \$grandchild"
  "TIMEOUT 1")
execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" --test-dir "${WORK_DIR}/shortest/build"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
check("the one-second case must fail by its limit:\n${out}${err}" NOT status EQUAL 0)
check("the one-second case must be stopped early enough to remove what it made:\n${out}${err}"
      NOT EXISTS "${made}")
