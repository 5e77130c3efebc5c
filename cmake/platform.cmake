# What the system offers beyond POSIX, checked once when the build is
# configured.
#
# The programs build on any POSIX system. A call or constant that only some
# systems have (Linux's F_SETPIPE_SZ, say) is used only where the check
# below found it, and the code tests the macro TOKENSIFT_HAVE_<NAME> that the
# check defines, never the name of a system:
#
#   #if defined(TOKENSIFT_HAVE_F_SETPIPE_SZ)
#     fcntl(fd, F_SETPIPE_SZ, size);
#   #endif
#
# To use another such call, add one line here naming the macro, the header
# and the symbols it needs, for instance
#   tokensift_check_symbols(GETRANDOM sys/random.h getrandom)
#   tokensift_check_symbols(MADVISE sys/mman.h madvise MADV_DONTNEED)
# and put its use under #if defined(TOKENSIFT_HAVE_GETRANDOM), with a portable
# branch beside it for the systems that lack it. Configuring prints what
# was found. A build with TOKENSIFT_PORTABLE finds nothing, so that it runs
# the branches of a system that has none of these, as well as the code of a
# processor without x86 SIMD.

include(CheckCXXSymbolExists)

# Adds TOKENSIFT_HAVE_<name> to TOKENSIFT_PLATFORM_DEFINITIONS, which the
# library every target links (common/CMakeLists.txt) defines for its users,
# when `header` declares every one of the symbols that follow it.
set(TOKENSIFT_PLATFORM_DEFINITIONS "")
function(tokensift_check_symbols name header)
  if(TOKENSIFT_PORTABLE)
    return()
  endif()
  set(found ON)
  foreach(symbol IN LISTS ARGN)
    check_cxx_symbol_exists(${symbol} ${header} TOKENSIFT_HAVE_${name}_${symbol})
    if(NOT TOKENSIFT_HAVE_${name}_${symbol})
      set(found OFF)
    endif()
  endforeach()
  if(found)
    list(APPEND TOKENSIFT_PLATFORM_DEFINITIONS TOKENSIFT_HAVE_${name})
    set(TOKENSIFT_PLATFORM_DEFINITIONS ${TOKENSIFT_PLATFORM_DEFINITIONS}
        PARENT_SCOPE)
  endif()
endfunction()

# Growing a pipe (common/writer.cc) lets the process at its other end fill
# or drain one buffer while the program works on the next; without it the
# pipe keeps its size.
tokensift_check_symbols(F_SETPIPE_SZ fcntl.h F_GETPIPE_SZ F_SETPIPE_SZ)
# grille-ticker hands a pipe references to the pages of its buffer of lines
# (grille/grille_ticker.cc); elsewhere it writes them.
tokensift_check_symbols(VMSPLICE fcntl.h vmsplice)

# unique keys its word hash from the system's random source (unique/
# repeat_index.cc), else from the clock and the process.
tokensift_check_symbols(GETRANDOM sys/random.h getrandom GRND_NONBLOCK)
# unique and grille grow their large arrays by moving pages, not bytes
# (common/buffer.cc); elsewhere realloc serves.
tokensift_check_symbols(MREMAP sys/mman.h mremap MREMAP_MAYMOVE mmap munmap)
