# engine_library(NAME DIRS dir... [EXCLUDE dir...] [LINKS lib...])
# A static library of every .cpp/.c file below the given folders, less the
# EXCLUDE folders (which belong to libraries of their own). Files named
# *_main.cpp hold program entry points and stay out of libraries.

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
    file(WRITE ${stub} "// ${name} has no sources yet.\n")
    set(sources ${stub})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(ARG_LINKS)
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  endif()
endfunction()

# Links an executable against the whole engine; the libraries are grouped so
# that seams between them resolve whatever the order.
function(link_whole_engine target)
  target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${VADIV_ALL_LIBS}>"
                        tinyxml::tinyxml ZLIB::ZLIB Threads::Threads)
endfunction()
