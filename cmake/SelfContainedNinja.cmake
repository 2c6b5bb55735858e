# Writes a ninja file that compiles every source of a build, each file alone and syntax only, so
# that a file which does not include what it uses fails even where the real build batches files
# (unity builds hide such a file behind the includes of the one before it).
#
#   cmake -DCOMPILE_COMMANDS=<build>/compile_commands.json -DOUTPUT=<dir>/build.ninja -P this-file
#
# The compile database must come from a configuration without unity batches; CMake writes its
# commands with absolute paths, so they run from anywhere. Each check writes a stamp and a
# dependency file, so a second run checks only what changed.
cmake_minimum_required(VERSION 3.25)

foreach(required COMPILE_COMMANDS OUTPUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "SelfContainedNinja: -D${required}=... is required")
  endif()
endforeach()

file(READ "${COMPILE_COMMANDS}" database)
string(JSON count LENGTH "${database}")
if(count EQUAL 0)
  message(FATAL_ERROR "SelfContainedNinja: ${COMPILE_COMMANDS} lists no file")
endif()

# Ninja reads '$' as its own escape and a line end as the end of a statement.
function(_ninja_escape out value)
  string(REPLACE "$" "$$" value "${value}")
  string(REPLACE "\n" " " value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

set(content "# Generated from ${COMPILE_COMMANDS}; do not edit.\n")
string(APPEND content "rule syntax_only\n"
                      "  command = $cmd -fsyntax-only -MD -MF $out.d && touch $out\n"
                      "  depfile = $out.d\n"
                      "  deps = gcc\n"
                      "  description = self-contained $file\n")
set(stamps "")
set(seen "")
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  string(JSON command GET "${database}" ${index} command)
  string(JSON source GET "${database}" ${index} file)
  string(JSON directory GET "${database}" ${index} directory)
  # Sources the build generates are its own business, and do not exist before it runs.
  cmake_path(IS_PREFIX directory "${source}" NORMALIZE generated)
  if(generated)
    continue()
  endif()
  # The object's path names the target too, so a file built by two targets is checked as each.
  if(NOT command MATCHES " -o ([^ ]+) ")
    message(FATAL_ERROR "SelfContainedNinja: no object file in: ${command}")
  endif()
  set(object "${CMAKE_MATCH_1}")
  string(REGEX REPLACE " -o [^ ]+ " " " command "${command}")
  string(REGEX REPLACE " -c ([^ ]+)$" " \\1" command "${command}")
  string(REGEX REPLACE "\\.o$" ".checked" stamp "${object}")
  string(MAKE_C_IDENTIFIER "${stamp}" key)
  if(key IN_LIST seen)
    continue()
  endif()
  list(APPEND seen "${key}")
  _ninja_escape(command "${command}")
  _ninja_escape(stamp "${stamp}")
  _ninja_escape(source "${source}")
  string(REPLACE " " "$ " stamp_path "${stamp}")
  string(REPLACE ":" "$:" stamp_path "${stamp_path}")
  string(APPEND content "build ${stamp_path}: syntax_only\n"
                        "  cmd = ${command}\n"
                        "  file = ${source}\n")
  list(APPEND stamps "${stamp_path}")
endforeach()
list(JOIN stamps " " all)
string(APPEND content "build all: phony ${all}\ndefault all\n")
file(WRITE "${OUTPUT}" "${content}")
list(LENGTH stamps checked)
message(STATUS "self-contained: ${checked} files to compile alone")
