# The hardening Debian builds its packages with (dpkg-buildflags with hardening=+all): position
# independent executables, read-only relocations bound at start, fortified C library calls,
# stack protector and stack clash protection. Not with the sanitizers, which bring their own
# checks and do not mix with fortified calls; fortification only where the code is optimised.
option(QUORVEL_HARDENING "Build with Debian's hardening flags" ON)
if(QUORVEL_HARDENING AND NOT QUORVEL_SANITIZE AND NOT QUORVEL_TSAN)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection
                      -Wformat -Werror=format-security)
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
