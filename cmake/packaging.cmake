# Installs the manual beside the program and describes the Debian package that
# `cpack -G DEB` builds from the install tree: bin/njdeck and share/man/man1/njdeck.1.
# Include it from the top-level CMakeLists.txt after the program's own install() rule.
include(GNUInstallDirs)

install(FILES ${PROJECT_SOURCE_DIR}/docs/njdeck.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME njdeck)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "njdeck developers")
set(CPACK_PACKAGE_CONTACT "njdeck developers <njdeck@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "write NJOY processing decks from a list of material blocks")
set(CPACK_PACKAGE_DESCRIPTION
    "njdeck reads material blocks (key, label, neutron and photo-atomic material numbers,\n\
source tag, sigma-zero values and MATXS name) from standard input and writes one NJOY\n\
input deck per material into the current directory. Each deck runs moder, reconr,\n\
broadr, heatr, gaspr, purr, acer, groupr, gaminr and matxsr for that material.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the binary links are found by dpkg-shlibdeps (package dpkg-dev);
# without it the package names them by hand. The C++ runtime is linked in statically.
find_program(NJDECK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NJDECK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
endif()

include(CPack)
