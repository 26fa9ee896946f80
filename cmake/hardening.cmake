# The hardening that Debian builds the programs of its packages with, for the release build
# (and so for the package, which `make package` makes from it). The list is the one Debian
# 12's dpkg-buildflags prints with DEB_BUILD_MAINT_OPTIONS=hardening=+all, written out here so
# that building needs nothing but the compiler (no dpkg-dev) and gives the same program on
# every machine, plus stack clash and control-flow protection, which that list lacks:
#   -D_FORTIFY_SOURCE=2          the C library's checked variants of memcpy, read, ... where
#                                the object sizes are known at compile time
#   -fstack-protector-strong     a guard word in every frame that holds an array or whose
#                                locals' addresses are taken
#   -Wformat -Werror=format-security
#                                a format string that is not a literal and has no arguments
#                                is an error
#   -fPIE, -pie                  a position-independent program, loaded at a random address
#                                (Debian's compilers make one unasked, so dpkg-buildflags
#                                leaves these out; written here for any compiler)
#   -z relro, -z now             every symbol bound at start-up and the relocated data made
#                                read-only before main
#   -fstack-clash-protection     a frame larger than a page touches each page as it grows
#   -fcf-protection              x86 branch targets marked for the processor's control-flow
#                                checks (on arm64 the same is -mbranch-protection=standard)
# and, so that a stripped program can still be matched with its debugging symbols, a build
# id note in the program. Both g++ and clang++ take every one of them.
#
# The optimisation level stays the build type's own (Release: CMake's -O3 -DNDEBUG); these
# flags add checks and change no result. _FORTIFY_SOURCE needs an optimised build (without
# one the C library's headers warn, an error here), so the option is on by default only for
# the optimised build types. Include this file before the targets: the flags apply to every
# target defined after it, the program's libraries and the benchmarks alike.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(njdeck_hardening_default ON)
else()
  set(njdeck_hardening_default OFF)
endif()
option(NJDECK_HARDENING "Build with Debian's hardening flags (needs an optimised build type)"
       ${njdeck_hardening_default})
if(NOT NJDECK_HARDENING)
  return()
endif()

# A compiler that defines _FORTIFY_SOURCE itself (some distributions' do) would warn about
# the redefinition; -U first makes the level the one written here.
add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2
  -fstack-protector-strong
  -Wformat -Werror=format-security
  -fPIE
  -fstack-clash-protection)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
  add_compile_options(-fcf-protection)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  add_compile_options(-mbranch-protection=standard)
endif()
add_link_options(-pie -Wl,-z,relro -Wl,-z,now -Wl,--build-id)
