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
# registered with `registration` ("harness_discover_tests" by default). Its configure output lands
# in ${name}_configure_output and its status in ${name}_configure_status.
function(configure_project name script discover_args)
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
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT ${hang_limit})
  set(${name}_configure_output "${out}${err}" PARENT_SCOPE)
  set(${name}_configure_status "${status}" PARENT_SCOPE)
endfunction()

function(make_project name script discover_args)
  configure_project("${name}" "${script}" "${discover_args}" ${ARGN})
  check("configuring ${name}: ${${name}_configure_output}" ${name}_configure_status EQUAL 0)
endfunction()

# Only keeps a broken module from hanging the test; far beyond what any load makes these runs take.
set(hang_limit 600)

file(REMOVE_RECURSE "${WORK_DIR}")

# A `--list` that never answers: ctest must stop it and fail with the error. The error itself is
# the proof that the limit stopped it (no wall time is measured, which load would stretch); the
# `sleep` is far longer than any load could make the two-second limit.
make_project(hangs "exec sleep 600" "DISCOVERY_TIMEOUT 2")
execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" --test-dir "${WORK_DIR}/hangs/build"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT ${hang_limit})
check("ctest must fail when discovery hangs; got status ${status}" NOT status EQUAL 0)
string(FIND "${out}${err}" "program: listing its cases took longer than 2 s" at)
check("the discovery error must name the program and the limit:\n${out}${err}" at GREATER -1)

# Every test of a project must carry TIMEOUT 42 and run its program under `timeout`, which sends
# SIGTERM the least lead of 5 s before it (a tenth would be less).
function(check_limits project expected_count)
  execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" --test-dir "${WORK_DIR}/${project}/build"
                          --show-only=json-v1
                  RESULT_VARIABLE status OUTPUT_VARIABLE json ERROR_VARIABLE err TIMEOUT ${hang_limit})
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
    string(FIND "${command}" "\"37.000\"" at)
    check("${name} must be stopped at 37 s: ${command}" at GREATER -1)
  endforeach()
endfunction()

# A program that lists two cases: each is registered with the TIMEOUT asked for.
make_project(lists "printf 'first: test\\nsecond: test\\n\\n2 tests, 0 benchmarks\\n'" "TIMEOUT 42")
check_limits(lists 2)
# The same program registered whole.
make_project(whole "exit 0" "TIMEOUT 42" harness_add_test)
check_limits(whole 1)

# A limit shorter than the clean-up lead is refused when the project is configured.
configure_project(too_short "exit 0" "TIMEOUT 9")
check("TIMEOUT 9 must be refused" NOT too_short_configure_status EQUAL 0)
# CMake wraps the message's lines; compare with its words rejoined.
string(REGEX REPLACE "[ \n]+" " " refusal "${too_short_configure_output}")
string(FIND "${refusal}" "TIMEOUT 9 s is too short to clean up within" at)
check("the refusal must say why:\n${too_short_configure_output}" at GREATER -1)

# TIMEOUT 10, the smallest: the case is stopped early enough to clean up before CTest's own limit,
# with seconds to spare on a loaded machine. The "case" makes a directory and a grandchild, and
# removes both when it gets SIGTERM.
set(made "${WORK_DIR}/shortest-made")
make_project(shortest
  "if [ \"\$1\" = --list ]; then printf 'slow: test\\n'; exit 0; fi
mkdir -p '${made}'
sleep 30 & grandchild=\$!
trap 'kill \$grandchild; rmdir \"${made}\"; exit 143' TERM
wait \$grandchild"
  "TIMEOUT 10")
execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" --test-dir "${WORK_DIR}/shortest/build"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT ${hang_limit})
check("the ten-second case must fail by its limit:\n${out}${err}" NOT status EQUAL 0)
check("the ten-second case must be stopped early enough to remove what it made:\n${out}${err}"
      NOT EXISTS "${made}")
