# engine_library(NAME DIRS dir... [EXCLUDE dir...] [LINKS lib...])
# A static library of every .cpp/.c file below the given folders, less the
# EXCLUDE folders (which belong to libraries of their own). Files named
# *_main.cpp hold program entry points and stay out of libraries.
#
# Every library's folders and links are recorded for check_library_layers,
# which holds them against the libraries' declared order: a library may link
# only libraries below it, and its code may include headers only of
# libraries below it that it reaches through its links.

# Writes a file only when its content changes, so that a configure does not
# make anything out of date.
function(write_if_changed path content)
  set(old "")
  if(EXISTS ${path})
    file(READ ${path} old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE ${path} "${content}")
  endif()
endfunction()

function(engine_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;LINKS" ${ARGN})
  set(sources "")
  foreach(dir ${ARG_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
    list(APPEND sources ${found})
  endforeach()
  list(FILTER sources EXCLUDE REGEX "_main\\.cpp$")
  foreach(dir ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${dir}/")
  endforeach()
  if(NOT sources)
    set(stub ${CMAKE_BINARY_DIR}/stubs/${name}_empty.cpp)
    write_if_changed(${stub} "// ${name} has no sources yet.\n")
    set(sources ${stub})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(ARG_LINKS)
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  endif()
  set_property(GLOBAL APPEND PROPERTY VADIV_ENGINE_LIBRARIES ${name})
  set_property(GLOBAL PROPERTY VADIV_LIB_${name}_DIRS ${ARG_DIRS})
  set_property(GLOBAL PROPERTY VADIV_LIB_${name}_LINKS ${ARG_LINKS})
endfunction()

# check_library_layers(lib...) with every engine_library, lowest first.
# Adds the build step that checks the one-way links (cmake/CheckLayers.cmake):
# it fails when a library links a library at or above it in the order, or
# when a file of a library includes a header of a library at or above it or
# of a lower one it does not reach through its links.
function(check_library_layers)
  get_property(libraries GLOBAL PROPERTY VADIV_ENGINE_LIBRARIES)
  set(order ${ARGN})
  foreach(lib ${libraries})
    if(NOT lib IN_LIST order)
      message(FATAL_ERROR "check_library_layers: library ${lib} has no place in the declared order")
    endif()
  endforeach()
  set(config "")
  set(files "")
  foreach(lib ${order})
    if(NOT lib IN_LIST libraries)
      message(FATAL_ERROR "check_library_layers: ${lib} in the declared order is not an engine library")
    endif()
    get_property(dirs GLOBAL PROPERTY VADIV_LIB_${lib}_DIRS)
    get_property(allLinks GLOBAL PROPERTY VADIV_LIB_${lib}_LINKS)
    # Outside libraries (threads, zlib, ...) have no place in the order.
    set(links "")
    foreach(link ${allLinks})
      if(link IN_LIST libraries)
        list(APPEND links ${link})
      endif()
    endforeach()
    string(REPLACE ";" "," dirs_text "${dirs}")
    string(REPLACE ";" "," links_text "${links}")
    string(APPEND config "${lib}|${dirs_text}|${links_text}\n")
    foreach(dir ${dirs})
      file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c
           ${CMAKE_SOURCE_DIR}/${dir}/*.h)
      list(APPEND files ${found})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES files)
  set(config_file ${CMAKE_BINARY_DIR}/layers/libraries.txt)
  write_if_changed(${config_file} "${config}")
  set(stamp ${CMAKE_BINARY_DIR}/layers/checked.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DCONFIG=${config_file} -DSTAMP=${stamp}
            -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake
    DEPENDS ${files} ${config_file} ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake
    COMMENT "Checking that libraries link one way"
    VERBATIM)
  add_custom_target(check_layers DEPENDS ${stamp})
  foreach(lib ${libraries})
    add_dependencies(${lib} check_layers)
  endforeach()
endfunction()

# Links an executable against the whole engine; the libraries are grouped so
# that seams between them resolve whatever the order.
function(link_whole_engine target)
  target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${VADIV_ALL_LIBS}>"
                        tinyxml::tinyxml ZLIB::ZLIB Threads::Threads)
endfunction()
