# Writes a ninja file that compiles every source of a build, each file alone and syntax only, so
# that a file which does not include what it uses fails even where the real build batches files
# (unity builds hide such a file behind the includes of the one before it).
#
#   cmake -DCOMPILE_COMMANDS=<build>/compile_commands.json -DOUTPUT=<dir>/build.ninja
#         [-DCOMPILED_ALONE_BY=<build>/compile_commands.json[;...]] -P this-file
#
# COMPILED_ALONE_BY names the compile databases of builds of the same sources that ran before
# (the dev build, which batches its files; the release build, which compiles tovin's files one by
# one): a file such a build compiled without another file before it (the first of each batch, and
# every file it does not batch) has shown it includes what it uses, and is not compiled again here.
# Only the same target's file counts, and only where the build left its object file: a build asked
# for some targets lists the others' commands too. (Hence the targets list their heaviest file
# first: it is the one a batch compiles as if alone.)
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

# The target of an object file: CMake puts it in .../CMakeFiles/<target>.dir/.
function(_target_of out path)
  if(path MATCHES "CMakeFiles/([^/]+)\\.dir/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# "<target>|<source>" for each file the batched build compiled with nothing before it.
set(alone "")
foreach(database_path IN LISTS COMPILED_ALONE_BY)
  file(READ "${database_path}" batched)
  string(JSON batched_count LENGTH "${batched}")
  math(EXPR batched_last "${batched_count} - 1")
  foreach(index RANGE ${batched_last})
    string(JSON file GET "${batched}" ${index} file)
    string(JSON command GET "${batched}" ${index} command)
    string(JSON directory GET "${batched}" ${index} directory)
    if(NOT command MATCHES " -o ([^ ]+) ")
      continue()
    endif()
    set(object "${CMAKE_MATCH_1}")
    cmake_path(ABSOLUTE_PATH object BASE_DIRECTORY "${directory}")
    if(NOT EXISTS "${object}")
      continue()
    endif()
    _target_of(target "${object}")
    if(file MATCHES "/Unity/unity_[0-9]+_cxx\\.cxx$")
      # A batch is a list of #include lines; its first file is compiled as if alone.
      file(STRINGS "${file}" first REGEX "^#include \"" LIMIT_COUNT 1)
      if(NOT first MATCHES "^#include \"([^\"]+)\"")
        continue()
      endif()
      set(file "${CMAKE_MATCH_1}")
    endif()
    cmake_path(NORMAL_PATH file)
    list(APPEND alone "${target}|${file}")
  endforeach()
endforeach()

set(content "# Generated from ${COMPILE_COMMANDS}; do not edit.\n")
string(APPEND content "rule syntax_only\n"
                      "  command = $cmd -fsyntax-only -MD -MF $out.d && touch $out\n"
                      "  depfile = $out.d\n"
                      "  deps = gcc\n"
                      "  description = self-contained $file\n")
set(stamps "")
set(seen "")
set(skipped 0)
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
  _target_of(target "${object}")
  set(normal_source "${source}")
  cmake_path(NORMAL_PATH normal_source)
  if("${target}|${normal_source}" IN_LIST alone)
    math(EXPR skipped "${skipped} + 1")
    continue()
  endif()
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
message(STATUS "self-contained: ${checked} files to compile alone, ${skipped} the batched build "
               "compiled alone already")
