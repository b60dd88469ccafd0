# The data builders the tools and tests share, built whether or not the tests
# are: the demo disc is made with the tools.
# Every .cpp in tests/support except the test entry point.
file(GLOB_RECURSE builder_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
list(FILTER builder_sources EXCLUDE REGEX "test_main\\.cpp$")
if(NOT builder_sources)
  set(builder_sources ${CMAKE_BINARY_DIR}/stubs/builders_empty.cpp)
  write_if_changed(${builder_sources} "// No builders yet.\n")
endif()
add_library(vadiv_builders STATIC ${builder_sources})
target_include_directories(vadiv_builders PUBLIC ${CMAKE_SOURCE_DIR})
# Texture sources are PNG pictures, read through the rasteriser's picture code.
target_link_libraries(vadiv_builders PUBLIC engine_foundation sdk_gx_rast ${SNDFILE_LIBRARY})

