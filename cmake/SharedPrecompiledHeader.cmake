# One precompiled header of the standard library headers that nearly every file includes, shared
# by every C++ target of the build (PROJECT_SHARED_PCH, the asan and tsan presets): there each batch
# spent about a second reading the same headers again before its own code.
#
#   project_share_precompiled_header()   after every target is defined
#
# A target that builds with other code-generation options than the rest (the peak-memory launcher
# has no exceptions and no sanitizer) would make GCC refuse the header, so it keeps its own reading.
# Only for a build whose batches are not trusted to show that a file includes what it uses (the
# dev build's are): every file of this build sees these headers first.
include_guard(GLOBAL)

function(_project_targets_below out dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    _project_targets_below(below "${subdirectory}")
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(project_share_precompiled_header)
  set(anchor "${CMAKE_BINARY_DIR}/shared_pch/anchor.cc")
  file(WRITE "${anchor}" "// Compiled only to make the shared precompiled header.\n")
  add_library(project_shared_pch STATIC "${anchor}")
  set(headers "")
  foreach(header string string_view vector optional variant filesystem chrono functional memory)
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:<${header}$<ANGLE-R>>")
  endforeach()
  target_precompile_headers(project_shared_pch PRIVATE ${headers})
  _project_targets_below(targets "${PROJECT_SOURCE_DIR}")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(sources ${target} SOURCES)
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(target STREQUAL project_shared_pch OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY)$"
       OR NOT sources MATCHES "\\.(cc|cxx|cpp)(;|$)" OR options MATCHES "-fno-(exceptions|sanitize)")
      continue()
    endif()
    target_precompile_headers(${target} REUSE_FROM project_shared_pch)
  endforeach()
endfunction()
