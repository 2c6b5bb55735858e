# Fuzz targets. Each target is one source file whose FUZZ_TARGET(NAME) (testkit/fuzz_target.h)
# defines its entry point, with a seed corpus of hand-made inputs in the repository.
#
#   project_add_fuzz_target(NAME SOURCE file CORPUS dir [LIBRARIES lib...])
#
# With PROJECT_FUZZ (the fuzz preset, clang) NAME is a libFuzzer executable; scripts/fuzz runs it.
# Every other build links every target into one program, fuzz_replay, a driver that feeds each
# corpus file once to the target it is named: one batch of sources and one link for all of them,
# where a program a target cost a compile of the same headers and a link each. Either way a CTest
# test, NAME_corpus (label fuzz), runs the whole corpus: a finding, once fixed and added to the
# corpus, fails the ordinary test run if it ever comes back.
# The target `fuzz_targets` builds every NAME (or fuzz_replay) and nothing else.
include_guard(GLOBAL)

add_custom_target(fuzz_targets)
if(NOT PROJECT_FUZZ)
  # Its sources come from each project_add_fuzz_target and from testkit's fuzz_replay_main.
  add_executable(fuzz_replay)
  target_link_libraries(fuzz_replay PRIVATE fuzz_replay_main)
  add_dependencies(fuzz_targets fuzz_replay)
endif()

function(project_add_fuzz_target name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SOURCE;CORPUS" "LIBRARIES")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_SOURCE OR NOT arg_CORPUS)
    message(FATAL_ERROR "project_add_fuzz_target(${name}): needs SOURCE and CORPUS")
  endif()
  get_filename_component(corpus "${arg_CORPUS}" ABSOLUTE)
  if(PROJECT_FUZZ)
    add_executable(${name} ${arg_SOURCE})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE fuzz_libfuzzer_entry ${arg_LIBRARIES})
    add_dependencies(fuzz_targets ${name})
    # -runs=0: the corpus only, no mutation.
    add_test(NAME ${name}_corpus COMMAND ${name} -runs=0 "${corpus}")
  else()
    target_sources(fuzz_replay PRIVATE ${arg_SOURCE})
    target_link_libraries(fuzz_replay PRIVATE ${arg_LIBRARIES})
    add_test(NAME ${name}_corpus COMMAND fuzz_replay ${name} "${corpus}")
  endif()
  set_property(TEST ${name}_corpus PROPERTY LABELS fuzz)
endfunction()
