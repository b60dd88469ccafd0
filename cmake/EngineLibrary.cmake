# engine_library(NAME DIRS dir... [EXCLUDE dir...] [LINKS lib...])
# A static library of every .cpp/.c file below the given folders, less the
# EXCLUDE folders (which belong to libraries of their own). Files named
# *_main.cpp hold program entry points and stay out of libraries.
#
# Every library's folders and links are recorded for check_library_layers,
# which fails the build when a library's code includes a header of a library
# it does not link (a lower library naming a higher one).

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
  set_property(GLOBAL PROPERTY VADIV_LIB_${name}_EXCLUDE ${ARG_EXCLUDE})
  set_property(GLOBAL PROPERTY VADIV_LIB_${name}_LINKS ${ARG_LINKS})
endfunction()

# The libraries a library may name: itself and everything it links,
# directly or through others.
function(library_reach name out)
  set(reach ${name})
  set(queue ${name})
  while(queue)
    list(POP_FRONT queue current)
    get_property(links GLOBAL PROPERTY VADIV_LIB_${current}_LINKS)
    foreach(link ${links})
      get_property(known GLOBAL PROPERTY VADIV_LIB_${link}_DIRS SET)
      if(known AND NOT link IN_LIST reach)
        list(APPEND reach ${link})
        list(APPEND queue ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${reach} PARENT_SCOPE)
endfunction()

# Adds the build step that checks the one-way links between the libraries
# made with engine_library: every #include "folder/..." of a library's
# sources and headers must name a folder of a library it reaches.
function(check_library_layers)
  get_property(libraries GLOBAL PROPERTY VADIV_ENGINE_LIBRARIES)
  set(config "")
  set(files "")
  foreach(lib ${libraries})
    get_property(dirs GLOBAL PROPERTY VADIV_LIB_${lib}_DIRS)
    get_property(exclude GLOBAL PROPERTY VADIV_LIB_${lib}_EXCLUDE)
    library_reach(${lib} reach)
    string(REPLACE ";" "," dirs_text "${dirs}")
    string(REPLACE ";" "," exclude_text "${exclude}")
    string(REPLACE ";" "," reach_text "${reach}")
    string(APPEND config "${lib}|${dirs_text}|${exclude_text}|${reach_text}\n")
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
