# Fuzz targets. Each target is one source file whose FUZZ_TARGET(NAME) (testkit/fuzz_target.h)
# defines its entry point, with a seed corpus of hand-made inputs in the repository.
#
#   project_add_fuzz_target(NAME SOURCE file CORPUS dir [LIBRARIES lib...])
#
# Every build links all the targets into one program: one batch of sources and one link for all
# of them, where a program a target cost a compile of the same headers and a link each.
# With PROJECT_FUZZ (the fuzz preset, clang) it is the libFuzzer executable fuzz_libfuzzer, and
# NAME (bin/NAME) a symbolic link to it, started by which it runs target NAME: scripts/fuzz builds
# and runs NAME as if it were a program of its own. Every other build has fuzz_replay, a driver
# that feeds each corpus file once to the target it is named. Either way a CTest test,
# NAME_corpus (label fuzz), runs the whole corpus: a finding, once fixed and added to the corpus,
# fails the ordinary test run if it ever comes back.
# The target `fuzz_targets` builds the program (and every NAME) and nothing else.
include_guard(GLOBAL)

add_custom_target(fuzz_targets)
# Its sources come from each project_add_fuzz_target and from testkit's entry point (main or
# libFuzzer's) for it.
if(PROJECT_FUZZ)
  set(PROJECT_FUZZ_PROGRAM fuzz_libfuzzer)
  add_executable(fuzz_libfuzzer)
  target_compile_options(fuzz_libfuzzer PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_libfuzzer PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_libfuzzer PRIVATE fuzz_libfuzzer_entry)
else()
  set(PROJECT_FUZZ_PROGRAM fuzz_replay)
  add_executable(fuzz_replay)
  target_link_libraries(fuzz_replay PRIVATE fuzz_replay_main)
endif()
add_dependencies(fuzz_targets ${PROJECT_FUZZ_PROGRAM})

function(project_add_fuzz_target name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SOURCE;CORPUS" "LIBRARIES")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_SOURCE OR NOT arg_CORPUS)
    message(FATAL_ERROR "project_add_fuzz_target(${name}): needs SOURCE and CORPUS")
  endif()
  get_filename_component(corpus "${arg_CORPUS}" ABSOLUTE)
  target_sources(${PROJECT_FUZZ_PROGRAM} PRIVATE ${arg_SOURCE})
  target_link_libraries(${PROJECT_FUZZ_PROGRAM} PRIVATE ${arg_LIBRARIES})
  if(PROJECT_FUZZ)
    set(link "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name}")
    add_custom_command(OUTPUT "${link}"
                       COMMAND ${CMAKE_COMMAND} -E create_symlink fuzz_libfuzzer "${link}"
                       DEPENDS fuzz_libfuzzer VERBATIM)
    add_custom_target(${name} DEPENDS "${link}")
    add_dependencies(fuzz_targets ${name})
    # -runs=0: the corpus only, no mutation.
    add_test(NAME ${name}_corpus COMMAND "${link}" -runs=0 "${corpus}")
  else()
    add_test(NAME ${name}_corpus COMMAND fuzz_replay ${name} "${corpus}")
  endif()
  set_property(TEST ${name}_corpus PROPERTY LABELS fuzz)
endfunction()
