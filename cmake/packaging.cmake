# Installs the manual, the copyright file and the changelog beside the program, and describes
# the Debian package that `cpack -G DEB` builds from the install tree: bin/njdeck,
# share/man/man1/njdeck.1.gz and share/doc/njdeck/{copyright,changelog.gz}.
# Include it from the top-level CMakeLists.txt after the program's own install() rule.
include(GNUInstallDirs)

# Debian installs manuals and changelogs compressed to the maximum, without a time stamp in
# the gzip header, so that the same sources give the same package.
set(njdeck_gzipped)
foreach(source docs/njdeck.1 cmake/debian/changelog)
  get_filename_component(name ${source} NAME)
  set(gzipped ${PROJECT_BINARY_DIR}/gz/${name}.gz)
  add_custom_command(OUTPUT ${gzipped}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${source} ${PROJECT_BINARY_DIR}/gz/${name}
    COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/gz/${name}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source}
    COMMENT "Compressing ${source}"
    VERBATIM)
  list(APPEND njdeck_gzipped ${gzipped})
endforeach()
add_custom_target(njdeck_gzipped_docs ALL DEPENDS ${njdeck_gzipped})
add_dependencies(njdeck njdeck_gzipped_docs)

install(FILES ${PROJECT_BINARY_DIR}/gz/njdeck.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${PROJECT_BINARY_DIR}/gz/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME njdeck)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "njdeck developers")
set(CPACK_PACKAGE_CONTACT
    "Seed 7de0be6d maintainers <maintainers@users.noreply.c-seed-7de0be6d.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "write NJOY processing decks from a list of material blocks")
# The extended description, one paragraph; CPack puts the summary above it as the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "njdeck reads material blocks (key, label, neutron and photo-atomic material\n\
numbers, source tag, sigma-zero values and MATXS name) from standard input and\n\
writes one NJOY input deck per material into the current directory. Each deck\n\
runs moder, reconr, broadr, heatr, gaspr, purr, acer, groupr, gaminr and matxsr\n\
for that material.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The packaged program is stripped as Debian strips the programs of its packages: the
# install's strip (which CPACK_STRIP_FILES asks for) drops the symbols, then the .comment
# section (the compilers' version strings) and any section named .note go too. The build id
# note (.note.gnu.build-id) stays, so that the program can still be matched with its
# debugging symbols. `cmake --install --strip` does the same.
set(CPACK_STRIP_FILES ON)
if(CMAKE_STRIP)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/njdeck\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endif()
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
