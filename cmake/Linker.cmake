# Programs link with LLD when the compiler can drive it: a clean build links
# some sixty test, harness and tool programs that each take the whole
# engine, and LLD links them in about half the CPU time of the default
# linker. VADIV_LLD=OFF keeps the default linker.
option(VADIV_LLD "Link with LLD when the compiler can use it" ON)
if(VADIV_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld VADIV_HAVE_LLD)
  if(VADIV_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Every program carries the whole engine's debug information, and a build
# links over two hundred of them: compressed, the two builds' programs take
# some 2 GB less disk. Debuggers and the sanitizers' symbolizer read it as
# it is.
include(CheckLinkerFlag)
check_linker_flag(CXX -Wl,--compress-debug-sections=zlib VADIV_HAVE_COMPRESSED_DEBUG)
if(VADIV_HAVE_COMPRESSED_DEBUG)
  add_link_options(-Wl,--compress-debug-sections=zlib)
endif()
