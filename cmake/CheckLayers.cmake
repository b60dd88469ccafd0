cmake_minimum_required(VERSION 3.25)
# Checks the one-way links between the engine's libraries (run by the
# check_layers build step): a file of a library may include headers of the
# libraries that library reaches through its links, and of no other.
#
#   cmake -DSOURCE_DIR=... -DCONFIG=libraries.txt -DSTAMP=... -P CheckLayers.cmake
#
# CONFIG holds one line per library: name|dir,dir|excluded dir,...|reached
# library,... A violation lists every offending include and fails.

file(STRINGS ${CONFIG} lines)

# Every library's folders, longest first, so that a folder excluded from one
# library (sound/objects inside sound) maps to its own library.
set(owners "")
foreach(line ${lines})
  string(REPLACE "|" ";" fields "${line}")
  list(GET fields 0 lib)
  list(GET fields 1 dirs)
  string(REPLACE "," ";" dirs "${dirs}")
  foreach(dir ${dirs})
    string(LENGTH "${dir}" length)
    math(EXPR key "1000 - ${length}")
    string(LENGTH "${key}" keyLength)
    if(keyLength LESS 4)
      set(key "0${key}")
    endif()
    list(APPEND owners "${key}|${dir}|${lib}")
  endforeach()
endforeach()
list(SORT owners)

# The library that owns a path relative to the source folder ("" for none).
function(owner_of path out)
  foreach(entry ${owners})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 1 dir)
    list(GET parts 2 lib)
    string(FIND "${path}" "${dir}/" at)
    if(at EQUAL 0)
      set(${out} ${lib} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

set(violations "")
foreach(line ${lines})
  string(REPLACE "|" ";" fields "${line}")
  list(GET fields 0 lib)
  list(GET fields 1 dirs)
  list(GET fields 3 reach)
  string(REPLACE "," ";" dirs "${dirs}")
  string(REPLACE "," ";" reach "${reach}")
  foreach(dir ${dirs})
    file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${dir}/*.cpp ${SOURCE_DIR}/${dir}/*.c
         ${SOURCE_DIR}/${dir}/*.h)
    foreach(file ${files})
      owner_of("${file}" fileOwner)
      if(NOT fileOwner STREQUAL lib)
        continue()  # a folder of another library inside this one
      endif()
      file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
      foreach(include ${includes})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${include}")
        owner_of("${header}" headerOwner)
        if(headerOwner AND NOT headerOwner IN_LIST reach)
          string(APPEND violations "  ${file} (${lib}) includes ${header} (${headerOwner})\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "A library names a library it does not link (links run one way):\n${violations}")
endif()
file(WRITE ${STAMP} "")
