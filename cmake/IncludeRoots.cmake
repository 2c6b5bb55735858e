# Include roots that each hold only the directories a target may include from. Sources name
# headers by their path from the repository root ("tovin/sentinel.h"); a target that is given the
# repository root itself could include any layer's headers, so each gets a root of its own in the
# build tree with links to just its directories. scripts/check-layers checks what remains (the
# executables on top, and what a library receives through the libraries it links).
#
# project_include_root(<target> <PUBLIC|PRIVATE|INTERFACE> <dir>...)
function(project_include_root target scope)
  set(root "${PROJECT_BINARY_DIR}/include_roots/${target}")
  foreach(dir IN LISTS ARGN)
    get_filename_component(parent "${root}/${dir}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    if(NOT EXISTS "${root}/${dir}")
      file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${dir}" "${root}/${dir}" SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} ${scope} "${root}")
  # Headers reached through the root name themselves from the repository root, as sources do.
  target_compile_options(${target} ${scope} "-fmacro-prefix-map=${root}/=")
endfunction()
