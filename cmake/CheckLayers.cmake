cmake_minimum_required(VERSION 3.25)
# Checks the one-way links between the engine's libraries (run by the
# check_layers build step) against their declared order, lowest first:
#   - a library links only libraries below it;
#   - a file of a library includes headers of its own library and of the
#     libraries below it that it reaches through its links, and of no other.
# A lower library that needs a higher one reaches it through a seam that the
# higher one fills, so neither an upward link nor an upward include is ever
# right.
#
#   cmake -DSOURCE_DIR=... -DCONFIG=libraries.txt -DSTAMP=... -P CheckLayers.cmake
#
# CONFIG holds one line per library in the declared order, lowest first:
# name|dir,dir|linked library,... A violation lists every offending link and
# include and fails.

file(STRINGS ${CONFIG} lines)

# Every library's place in the order, its folders and its links.
set(libraries "")
foreach(line ${lines})
  string(REPLACE "|" ";" fields "${line}")
  list(GET fields 0 lib)
  list(GET fields 1 dirs)
  list(LENGTH fields fieldCount)
  set(links "")
  if(fieldCount GREATER 2)
    list(GET fields 2 links)
  endif()
  string(REPLACE "," ";" dirs "${dirs}")
  string(REPLACE "," ";" links "${links}")
  list(LENGTH libraries rank_${lib})
  list(APPEND libraries ${lib})
  set(dirs_${lib} ${dirs})
  set(links_${lib} ${links})
endforeach()

# Every library's folders, longest first, so that a folder inside another
# library's (sound/objects inside sound) maps to its own library.
set(owners "")
foreach(lib ${libraries})
  foreach(dir ${dirs_${lib}})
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

# The libraries a library reaches: itself and everything it links, directly
# or through others.
function(reach_of lib out)
  set(reach ${lib})
  set(queue ${lib})
  while(queue)
    list(POP_FRONT queue current)
    foreach(link ${links_${current}})
      if(NOT link IN_LIST reach)
        list(APPEND reach ${link})
        list(APPEND queue ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${reach} PARENT_SCOPE)
endfunction()

set(violations "")
foreach(lib ${libraries})
  foreach(link ${links_${lib}})
    if(NOT DEFINED rank_${link})
      string(APPEND violations "  ${lib} links ${link}, which has no place in the order\n")
    elseif(NOT rank_${link} LESS rank_${lib})
      string(APPEND violations "  ${lib} links ${link}, which is not below it\n")
    endif()
  endforeach()
  reach_of(${lib} reach)
  foreach(dir ${dirs_${lib}})
    file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${dir}/*.cpp ${SOURCE_DIR}/${dir}/*.c
         ${SOURCE_DIR}/${dir}/*.h)
    list(SORT files)
    foreach(file ${files})
      owner_of("${file}" fileOwner)
      if(NOT fileOwner STREQUAL lib)
        continue()  # a folder of another library inside this one
      endif()
      file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
      foreach(include ${includes})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${include}")
        owner_of("${header}" headerOwner)
        if(NOT headerOwner OR headerOwner STREQUAL lib)
          continue()
        endif()
        if(NOT rank_${headerOwner} LESS rank_${lib})
          string(APPEND violations "  ${file} (${lib}) includes ${header} (${headerOwner}), which is not below it\n")
        elseif(NOT headerOwner IN_LIST reach)
          string(APPEND violations "  ${file} (${lib}) includes ${header} (${headerOwner}), which it does not link\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN libraries " " orderText)
  message(FATAL_ERROR "Libraries link one way, lowest first (${orderText}); a lower library reaches a "
                      "higher one only through a seam that the higher one fills:\n${violations}")
endif()
file(WRITE ${STAMP} "")
