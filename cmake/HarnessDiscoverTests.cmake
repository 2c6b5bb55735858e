# CTest registration for executables built on the harness.
#
#   harness_add_test(TARGET [WORKING_DIRECTORY dir] [LABELS ...] [ENVIRONMENT VAR=value ...]
#                    [PROPERTIES name value ...] [EXTRA_ARGS ...] [TIMEOUT seconds])
#     One CTest test, named after the target, that runs the whole executable. With TIMEOUT, the
#     test's CTest TIMEOUT, and the program is stopped early with SIGTERM as under
#     harness_discover_tests below.
#
#   harness_discover_tests(TARGET [WORKING_DIRECTORY dir] [LABELS ...] [ENVIRONMENT VAR=value ...]
#                          [PROPERTIES name value ...] [EXTRA_ARGS ...] [TEST_PREFIX prefix]
#                          [TIMEOUT seconds] [DISCOVERY_TIMEOUT seconds])
#     One CTest test per case, named TEST_PREFIX + case name (TEST_PREFIX defaults to "TARGET."),
#     each running `TARGET --exact NAME`. The cases are found when ctest runs, by asking the built
#     executable for `--list`, and asked again whenever the executable is newer than the last
#     answer, so adding a case needs no reconfigure. Case names must not contain ';'.
#
#     TIMEOUT (default 300) is each case's CTest TIMEOUT property. CTest ends a test that runs over
#     it with SIGKILL, after which a program cannot remove what it made; so where coreutils'
#     `timeout` is found, each case runs under it and is sent SIGTERM a lead before the limit: a
#     tenth of it, but never less than 5 s, since a loaded machine can take seconds to schedule the
#     clean-up (SIGKILL follows halfway through the lead if the case has not ended). A TIMEOUT under
#     10 s would leave the case less time to run than to clean up, so it is refused. A TIMEOUT
#     given in PROPERTIES wins over this one.
#
#     DISCOVERY_TIMEOUT (default 30) bounds the `--list` run at ctest time: a program that does not
#     answer within it makes ctest fail with an error naming the program, instead of hanging.
#
#   Each label also names a build target, `tests_labelled_<label>`, that builds every executable
#   registered with that label (and what they depend on), so a preset that runs only one label's
#   tests builds only those: `cmake --build --preset tsan --target tests_labelled_tsan`.


function(_harness_parse_test_args prefix)
  cmake_parse_arguments(PARSE_ARGV 1 arg ""
    "WORKING_DIRECTORY;TEST_PREFIX;TIMEOUT;DISCOVERY_TIMEOUT" "LABELS;ENVIRONMENT;PROPERTIES;EXTRA_ARGS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "harness tests: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  foreach(key WORKING_DIRECTORY TEST_PREFIX TIMEOUT DISCOVERY_TIMEOUT LABELS ENVIRONMENT PROPERTIES
      EXTRA_ARGS)
    set(${prefix}_${key} "${arg_${key}}" PARENT_SCOPE)
  endforeach()
endfunction()

function(_harness_label_targets target)
  foreach(label IN LISTS ARGN)
    if(NOT TARGET tests_labelled_${label})
      add_custom_target(tests_labelled_${label})
    endif()
    add_dependencies(tests_labelled_${label} ${target})
  endforeach()
endfunction()

# Fails the configuration unless `limit` is a whole number of seconds above zero.
function(_harness_check_limit target limit)
  if(NOT limit MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "${target}: a time limit must be a whole number of seconds > 0, got "
                        "'${limit}'")
  endif()
endfunction()

# The least time between the SIGTERM that stops a case and CTest's own limit: a loaded machine can
# take seconds to schedule the clean-up. A limit under twice that would leave a case less time to
# run than to clean up. A macro, not variables of the directory that includes this file, so that
# every caller sees them, in a project or in a script.
macro(_harness_clean_up_limits)
  set(_HARNESS_MIN_LEAD_S 5)
  math(EXPR _HARNESS_MIN_TIMEOUT_S "${_HARNESS_MIN_LEAD_S} * 2")
endmacro()

# Fails the configuration unless `timeout` is a whole number of seconds long enough to clean up in.
function(_harness_check_timeout target timeout)
  _harness_check_limit("${target}" "${timeout}")
  _harness_clean_up_limits()
  if(timeout LESS _HARNESS_MIN_TIMEOUT_S)
    message(FATAL_ERROR "${target}: TIMEOUT ${timeout} s is too short to clean up within: a case is "
                        "stopped ${_HARNESS_MIN_LEAD_S} s before its limit so that it can end its "
                        "children and remove what it made on a busy machine; give at least "
                        "${_HARNESS_MIN_TIMEOUT_S} s")
  endif()
endfunction()

# SIGTERM a lead before `timeout` seconds (a tenth of it, at least _HARNESS_MIN_LEAD_S), SIGKILL
# halfway through the lead; CTest's own limit last. Worked out in milliseconds and handed to
# `timeout` as fractions of a second.
function(_harness_stop_times out_stop out_kill timeout)
  _harness_clean_up_limits()
  math(EXPR lead_ms "${timeout} * 100")
  math(EXPR min_lead_ms "${_HARNESS_MIN_LEAD_S} * 1000")
  if(lead_ms LESS min_lead_ms)
    set(lead_ms ${min_lead_ms})
  endif()
  math(EXPR stop_ms "${timeout} * 1000 - ${lead_ms}")
  math(EXPR kill_ms "${lead_ms} / 2")
  _harness_seconds(stop_after ${stop_ms})
  _harness_seconds(kill_after ${kill_ms})
  set(${out_stop} "${stop_after}" PARENT_SCOPE)
  set(${out_kill} "${kill_after}" PARENT_SCOPE)
endfunction()

function(harness_add_test target)
  _harness_parse_test_args(opt ${ARGN})
  if(NOT opt_WORKING_DIRECTORY)
    set(opt_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  set(command ${target})
  if(NOT opt_TIMEOUT STREQUAL "")
    _harness_check_timeout("harness_add_test(${target})" "${opt_TIMEOUT}")
    find_program(HARNESS_TIMEOUT_PROGRAM timeout)
    mark_as_advanced(HARNESS_TIMEOUT_PROGRAM)
    if(HARNESS_TIMEOUT_PROGRAM)
      _harness_stop_times(stop_after kill_after ${opt_TIMEOUT})
      set(command "${HARNESS_TIMEOUT_PROGRAM}" --foreground --verbose --signal=TERM
                  --kill-after=${kill_after} ${stop_after} $<TARGET_FILE:${target}>)
    endif()
    list(PREPEND opt_PROPERTIES TIMEOUT ${opt_TIMEOUT})  # one given in PROPERTIES wins
  endif()
  add_test(NAME ${target} COMMAND ${command} ${opt_EXTRA_ARGS}
           WORKING_DIRECTORY "${opt_WORKING_DIRECTORY}")
  if(opt_LABELS)
    set_property(TEST ${target} PROPERTY LABELS ${opt_LABELS})
    _harness_label_targets(${target} ${opt_LABELS})
  endif()
  if(opt_ENVIRONMENT)
    set_property(TEST ${target} PROPERTY ENVIRONMENT ${opt_ENVIRONMENT})
  endif()
  if(opt_PROPERTIES)
    set_tests_properties(${target} PROPERTIES ${opt_PROPERTIES})
  endif()
endfunction()

function(harness_discover_tests target)
  _harness_parse_test_args(opt ${ARGN})
  if(NOT opt_WORKING_DIRECTORY)
    set(opt_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  if(NOT DEFINED opt_TEST_PREFIX OR opt_TEST_PREFIX STREQUAL "")
    set(opt_TEST_PREFIX "${target}.")
  endif()
  if(opt_TIMEOUT STREQUAL "")
    set(opt_TIMEOUT 300)
  endif()
  if(opt_DISCOVERY_TIMEOUT STREQUAL "")
    set(opt_DISCOVERY_TIMEOUT 30)
  endif()
  foreach(limit IN ITEMS "${opt_TIMEOUT}" "${opt_DISCOVERY_TIMEOUT}")
    _harness_check_limit("harness_discover_tests(${target})" "${limit}")
  endforeach()
  _harness_check_timeout("harness_discover_tests(${target})" "${opt_TIMEOUT}")
  find_program(HARNESS_TIMEOUT_PROGRAM timeout)
  mark_as_advanced(HARNESS_TIMEOUT_PROGRAM)
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_harness_include.cmake")
  set(tests_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_harness_tests.cmake")
  # Bracket arguments keep list separators and quotes of the values intact in the generated file.
  set(content "# Generated by harness_discover_tests(${target}); do not edit.\n")
  foreach(pair
      "exe=$<TARGET_FILE:${target}>"
      "target=${target}"
      "workdir=${opt_WORKING_DIRECTORY}"
      "prefix=${opt_TEST_PREFIX}"
      "labels=${opt_LABELS}"
      "environment=${opt_ENVIRONMENT}"
      "properties=${opt_PROPERTIES}"
      "extra_args=${opt_EXTRA_ARGS}"
      "timeout=${opt_TIMEOUT}"
      "discovery_timeout=${opt_DISCOVERY_TIMEOUT}"
      "timeout_program=${HARNESS_TIMEOUT_PROGRAM}"
      "tests_file=${tests_file}")
    string(FIND "${pair}" "=" eq)
    string(SUBSTRING "${pair}" 0 ${eq} key)
    math(EXPR value_start "${eq} + 1")
    string(SUBSTRING "${pair}" ${value_start} -1 value)
    string(APPEND content "set(_harness_${key} [==[${value}]==])\n")
  endforeach()
  string(APPEND content
    "include([==[${CMAKE_CURRENT_FUNCTION_LIST_FILE}]==])\n"
    "_harness_register_discovered_tests()\n")
  file(GENERATE OUTPUT "${include_file}" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
  _harness_label_targets(${target} ${opt_LABELS})
endfunction()

# Runs inside ctest, from the generated include file, with the _harness_* variables set.
macro(_harness_register_discovered_tests)
  if(NOT EXISTS "${_harness_exe}")
    add_test("${_harness_prefix}NOT_BUILT" "${_harness_target}_NOT_BUILT")
  else()
    # Also after a reconfigure, which may have changed how the cases are registered.
    if(NOT EXISTS "${_harness_tests_file}" OR "${_harness_exe}" IS_NEWER_THAN "${_harness_tests_file}"
       OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${_harness_tests_file}")
      _harness_write_tests_file()
    endif()
    include("${_harness_tests_file}")
  endif()
endmacro()

# Milliseconds as the seconds `timeout` reads, e.g. 950 -> 0.950.
function(_harness_seconds out ms)
  math(EXPR whole "${ms} / 1000")
  math(EXPR fraction "${ms} % 1000")
  string(LENGTH "${fraction}" digits)
  while(digits LESS 3)
    string(PREPEND fraction "0")
    string(LENGTH "${fraction}" digits)
  endwhile()
  set(${out} "${whole}.${fraction}" PARENT_SCOPE)
endfunction()

function(_harness_bracket out value)
  set(${out} "[==[${value}]==]" PARENT_SCOPE)
endfunction()

function(_harness_write_tests_file)
  execute_process(COMMAND "${_harness_exe}" --list
                  WORKING_DIRECTORY "${_harness_workdir}"
                  TIMEOUT ${_harness_discovery_timeout}
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(status MATCHES "timeout")
    # Nothing is written, so the next ctest run asks again.
    message(FATAL_ERROR
      "${_harness_target}: listing its cases took longer than ${_harness_discovery_timeout} s "
      "(DISCOVERY_TIMEOUT of harness_discover_tests); the program was stopped.\n"
      "  Command: ${_harness_exe} --list\n"
      "  Output so far: ${listing}${errors}")
  endif()
  set(content "# Cases of ${_harness_target}, found by `--list`; regenerated when it is rebuilt.\n")
  _harness_bracket(exe "${_harness_exe}")
  set(extra "")
  foreach(arg IN LISTS _harness_extra_args)
    _harness_bracket(quoted "${arg}")
    string(APPEND extra " ${quoted}")
  endforeach()
  set(launcher "")
  if(NOT "${_harness_timeout_program}" STREQUAL "" AND NOT _harness_timeout_program MATCHES "NOTFOUND$")
    _harness_stop_times(stop_after kill_after ${_harness_timeout})
    _harness_bracket(program "${_harness_timeout_program}")
    set(launcher "${program} --foreground --verbose --signal=TERM --kill-after=${kill_after} ${stop_after} ")
  endif()
  set(props "")
  string(APPEND props " TIMEOUT ${_harness_timeout}")
  _harness_bracket(workdir "${_harness_workdir}")
  string(APPEND props " WORKING_DIRECTORY ${workdir}")
  if(NOT "${_harness_labels}" STREQUAL "")
    _harness_bracket(labels "${_harness_labels}")
    string(APPEND props " LABELS ${labels}")
  endif()
  if(NOT "${_harness_environment}" STREQUAL "")
    _harness_bracket(environment "${_harness_environment}")
    string(APPEND props " ENVIRONMENT ${environment}")
  endif()
  foreach(item IN LISTS _harness_properties)
    _harness_bracket(quoted "${item}")
    string(APPEND props " ${quoted}")
  endforeach()

  if(NOT status EQUAL 0)
    message(WARNING "${_harness_target} --list failed (${status}):\n${errors}")
    # A test that fails the same way keeps the problem visible in the results.
    _harness_bracket(name "${_harness_prefix}DISCOVERY_FAILED")
    string(APPEND content "add_test(${name} ${exe} --list)\n")
    string(APPEND content "set_tests_properties(${name} PROPERTIES${props})\n")
  else()
    string(REGEX MATCHALL "[^\n]+" lines "${listing}")
    foreach(line IN LISTS lines)
      if(line MATCHES "^(.+): test$")
        set(case_name "${CMAKE_MATCH_1}")
        _harness_bracket(name "${_harness_prefix}${case_name}")
        _harness_bracket(case_arg "${case_name}")
        string(APPEND content "add_test(${name} ${launcher}${exe} --exact ${case_arg}${extra})\n")
        string(APPEND content "set_tests_properties(${name} PROPERTIES${props})\n")
      endif()
    endforeach()
  endif()
  file(WRITE "${_harness_tests_file}" "${content}")
endfunction()
