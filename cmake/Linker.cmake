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
