# Every build, from the repository or for the package, gets Debian's hardening
# flags: stack protector, _FORTIFY_SOURCE, format checks, full RELRO with
# BIND_NOW (PIE is the compiler's default on Debian). They come from
# dpkg-buildflags with every hardening feature on, as a Debian package build
# would take them; where dpkg-buildflags is missing, the same flags are named
# here. Optimisation and debug information stay the build type's.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  return()
endif()

find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    # -g, -O2 and the build folder's prefix map belong to the build type and
    # to dpkg's own builds; a path in the flags would also keep ccache from
    # sharing objects between checkouts.
    list(FILTER flags EXCLUDE REGEX "^-g$|^-O|^-ffile-prefix-map=|^-fdebug-prefix-map=")
    set(copias_hardening_${kind} ${flags})
  endforeach()
else()
  set(copias_hardening_CPPFLAGS -Wdate-time -D_FORTIFY_SOURCE=2)
  set(copias_hardening_CXXFLAGS -fstack-protector-strong -Wformat -Werror=format-security)
  set(copias_hardening_LDFLAGS -Wl,-z,relro -Wl,-z,now)
endif()

# Level 3 of _FORTIFY_SOURCE (GCC 12) also checks buffers whose size is only
# known at run time, which most of this program's are.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
  list(TRANSFORM copias_hardening_CPPFLAGS REPLACE "^-D_FORTIFY_SOURCE=[0-9]$" "-D_FORTIFY_SOURCE=3")
endif()

# Newer dpkg-buildflags (Debian 13) add these two; hardening-check asks for
# them already.
include(CheckCXXCompilerFlag)
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "copias_has${flag}" has_flag)
  check_cxx_compiler_flag(${flag} ${has_flag})
  if(${has_flag} AND NOT flag IN_LIST copias_hardening_CXXFLAGS)
    list(APPEND copias_hardening_CXXFLAGS ${flag})
  endif()
endforeach()

# _FORTIFY_SOURCE only works with optimisation; a Debug build (-O0) would get
# a warning from every file and no protection.
foreach(flag IN LISTS copias_hardening_CPPFLAGS)
  if(flag MATCHES "^-D_FORTIFY_SOURCE")
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
  else()
    add_compile_options(${flag})
  endif()
endforeach()
add_compile_options(${copias_hardening_CXXFLAGS})
add_link_options(${copias_hardening_LDFLAGS})
