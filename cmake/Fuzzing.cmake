# Fuzz targets. Each target is one source file defining LLVMFuzzerTestOneInput, with a seed corpus
# of hand-made inputs in the repository.
#
#   project_add_fuzz_target(NAME SOURCE file CORPUS dir [LIBRARIES lib...])
#
# With PROJECT_FUZZ (the fuzz preset, clang) NAME is a libFuzzer executable; scripts/fuzz runs it.
# Every other build links the same source into NAME_replay, a driver that feeds each corpus file to
# the target once. Either way a CTest test, NAME_corpus (label fuzz), runs the whole corpus: a
# finding, once fixed and added to the corpus, fails the ordinary test run if it ever comes back.
# The target `fuzz_targets` builds every NAME (or NAME_replay) and nothing else.
include_guard(GLOBAL)

function(project_add_fuzz_target name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SOURCE;CORPUS" "LIBRARIES")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_SOURCE OR NOT arg_CORPUS)
    message(FATAL_ERROR "project_add_fuzz_target(${name}): needs SOURCE and CORPUS")
  endif()
  get_filename_component(corpus "${arg_CORPUS}" ABSOLUTE)
  if(PROJECT_FUZZ)
    set(executable ${name})
    add_executable(${executable} ${arg_SOURCE})
    target_compile_options(${executable} PRIVATE -fsanitize=fuzzer)
    target_link_options(${executable} PRIVATE -fsanitize=fuzzer)
    # -runs=0: the corpus only, no mutation.
    set(command ${executable} -runs=0 "${corpus}")
  else()
    set(executable ${name}_replay)
    add_executable(${executable} ${arg_SOURCE})
    target_link_libraries(${executable} PRIVATE fuzz_replay_main)
    set(command ${executable} "${corpus}")
  endif()
  target_link_libraries(${executable} PRIVATE fuzz_target ${arg_LIBRARIES})
  if(NOT TARGET fuzz_targets)
    add_custom_target(fuzz_targets)
  endif()
  add_dependencies(fuzz_targets ${executable})
  add_test(NAME ${name}_corpus COMMAND ${command})
  set_property(TEST ${name}_corpus PROPERTY LABELS fuzz)
endfunction()
