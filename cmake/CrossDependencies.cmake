# The libraries of a cross build (windows, arm64), under the target names the native build gets
# from Debian's packages, so no CMakeLists.txt below the root tells the two apart:
#
#   nlohmann_json::nlohmann_json, CLI11::CLI11, fmt::fmt-header-only
#       header-only, from Debian's own packages on the build machine (their headers are the same
#       on every architecture). Each is exposed through a directory of its own in the build tree
#       that holds a link to that library's headers alone: the build machine's /usr/include as a
#       whole holds Linux x86-64 headers that must never reach a cross compiler.
#   SQLite::SQLite3
#       SQLite's amalgamation, compiled by this build for the target. It is made from Debian's
#       `sqlite3` source package by scripts/fetch-sqlite-source (cached; see there), or taken
#       from PROJECT_SQLITE_AMALGAMATION_DIR when that is set.
#
# Sets PROJECT_SQLITE_FROM_SOURCE for the libraries that link SQLite statically anyway.
include_guard(GLOBAL)

set(PROJECT_SQLITE_AMALGAMATION_DIR "" CACHE PATH
    "Directory holding sqlite3.c and sqlite3.h for cross builds (empty: made by scripts/fetch-sqlite-source)")

# Makes <cross_headers>/<name>/<name> a link to the build machine's /usr/include/<name>, after
# checking that <name>/<probe> is there; <cross_headers>/<name> is then that library's include
# directory and nothing else's.
set(_cross_headers "${PROJECT_BINARY_DIR}/cross_headers")
function(_cross_expose_headers name probe package)
  find_path(_cross_dir "${name}/${probe}" PATHS /usr/include NO_DEFAULT_PATH
            NO_CMAKE_FIND_ROOT_PATH NO_CACHE)
  if(NOT _cross_dir)
    message(FATAL_ERROR "cross build: ${name}/${probe} not found; install Debian's ${package}")
  endif()
  file(MAKE_DIRECTORY "${_cross_headers}/${name}")
  if(NOT EXISTS "${_cross_headers}/${name}/${name}")
    file(CREATE_LINK "${_cross_dir}/${name}" "${_cross_headers}/${name}/${name}" SYMBOLIC)
  endif()
endfunction()
_cross_expose_headers(nlohmann json.hpp nlohmann-json3-dev)
_cross_expose_headers(CLI CLI.hpp libcli11-dev)
_cross_expose_headers(fmt format.h libfmt-dev)

# Imported targets: their include directories are system directories, so the libraries' own
# warnings stay out of -Werror.
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${_cross_headers}/nlohmann")
add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_cross_headers}/CLI")
# fmt's headers only: its implementation is compiled by the build itself (PROJECT_FMT_BUILT_IN).
add_library(fmt::fmt-header-only INTERFACE IMPORTED)
set_target_properties(fmt::fmt-header-only PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${_cross_headers}/fmt")
# Only the headers were taken: there is no libfmt for the target.
if(NOT PROJECT_FMT_BUILT_IN)
  message(FATAL_ERROR "cross build: set PROJECT_FMT_BUILT_IN=ON (the target has no libfmt)")
endif()

if(PROJECT_SQLITE_AMALGAMATION_DIR)
  set(_sqlite_dir "${PROJECT_SQLITE_AMALGAMATION_DIR}")
else()
  execute_process(COMMAND "${PROJECT_SOURCE_DIR}/scripts/fetch-sqlite-source"
                  OUTPUT_VARIABLE _sqlite_dir OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _fetch_status)
  if(NOT _fetch_status EQUAL 0)
    message(FATAL_ERROR "cross build: scripts/fetch-sqlite-source failed (${_fetch_status})")
  endif()
endif()
if(NOT EXISTS "${_sqlite_dir}/sqlite3.c" OR NOT EXISTS "${_sqlite_dir}/sqlite3.h")
  message(FATAL_ERROR "cross build: no sqlite3.c and sqlite3.h in '${_sqlite_dir}'")
endif()
set(_sqlite_version "")
if(EXISTS "${_sqlite_dir}/DEBIAN_VERSION")
  file(STRINGS "${_sqlite_dir}/DEBIAN_VERSION" _sqlite_version LIMIT_COUNT 1)
endif()
message(STATUS "cross build: SQLite compiled from ${_sqlite_dir} (Debian ${_sqlite_version})")

# The header goes through a directory of its own too, so the amalgamation's other files are not
# on any include path.
file(MAKE_DIRECTORY "${_cross_headers}/sqlite3")
configure_file("${_sqlite_dir}/sqlite3.h" "${_cross_headers}/sqlite3/sqlite3.h" COPYONLY)

add_library(project_sqlite3 STATIC "${_sqlite_dir}/sqlite3.c")
set(PROJECT_SQLITE_OPTIMIZE "" CACHE STRING
    "Optimisation flag for SQLite's one file alone (empty: the build type's own)")
# SQLite's own code is not held to this tree's warnings. At -O2 and above its one file is most of
# a cross build's time (about 73 s of the arm64 build against 12 s at -O1), and a build that only
# runs tests under an emulator has no use for the difference in speed.
set(_sqlite_options -w)
if(PROJECT_SQLITE_OPTIMIZE)
  list(APPEND _sqlite_options "${PROJECT_SQLITE_OPTIMIZE}")
endif()
set_source_files_properties("${_sqlite_dir}/sqlite3.c" PROPERTIES COMPILE_OPTIONS "${_sqlite_options}"
                            SKIP_UNITY_BUILD_INCLUSION ON)
target_include_directories(project_sqlite3 SYSTEM PUBLIC "${_cross_headers}/sqlite3")
target_compile_definitions(project_sqlite3 PRIVATE
  # Serialized by default; connections opened with SQLITE_OPEN_NOMUTEX drop to multi-thread mode,
  # as with Debian's library.
  SQLITE_THREADSAFE=1
  # As Debian builds it: deleted content is overwritten, a changed schema is retried 25 times.
  SQLITE_SECURE_DELETE
  SQLITE_MAX_SCHEMA_RETRY=25
  # Nothing here loads extensions, and a static program must not reach the dynamic loader.
  SQLITE_OMIT_LOAD_EXTENSION
  # Without it the busy handler sleeps in whole seconds on Unix, so a 5-second busy timeout would
  # retry five times instead of every few milliseconds.
  $<$<NOT:$<PLATFORM_ID:Windows>>:HAVE_USLEEP=1 HAVE_FDATASYNC=1 HAVE_LOCALTIME_R=1
                                  HAVE_GMTIME_R=1>)
if(NOT WIN32)
  target_link_libraries(project_sqlite3 PUBLIC Threads::Threads m)
endif()
set_target_properties(project_sqlite3 PROPERTIES POSITION_INDEPENDENT_CODE ON)
add_library(SQLite::SQLite3 ALIAS project_sqlite3)
set(PROJECT_SQLITE_FROM_SOURCE ON)
