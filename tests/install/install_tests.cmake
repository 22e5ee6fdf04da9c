# Install into a staging directory, then use what was staged as a driver
# developer and a CUPS administrator would.  install.stage sets the stage up
# for the others.  install.packages builds and installs the Debian packages
# on this machine (root, dpkg-buildpackage), and is skipped elsewhere.
set(INKBAND_INSTALL_TESTS ${CMAKE_CURRENT_LIST_DIR})
set(INKBAND_INSTALL_WORK ${CMAKE_BINARY_DIR}/install-tests)
set(INKBAND_INSTALL_STAGE ${INKBAND_INSTALL_WORK}/stage)
set(INKBAND_HAVE_TOOL 0)
set(INKBAND_HAVE_FILTER 0)
set(INKBAND_HAVE_APP 0)
if(TARGET inkband_cli)
  set(INKBAND_HAVE_TOOL 1)
endif()
if(TARGET rastertoinkband)
  set(INKBAND_HAVE_FILTER 1)
endif()
if(TARGET ${INKBAND_APP_TARGET})
  set(INKBAND_HAVE_APP 1)
endif()
configure_file(${INKBAND_INSTALL_TESTS}/paths.sh.in ${INKBAND_INSTALL_WORK}/paths.sh @ONLY)

foreach(check stage pkgconfig cmake_package man_pages man_options filter)
  add_test(NAME install.${check}
           COMMAND sh ${INKBAND_INSTALL_TESTS}/${check}.sh ${INKBAND_INSTALL_WORK}/paths.sh)
  set_tests_properties(install.${check} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  if(check STREQUAL "stage")
    set_tests_properties(install.stage PROPERTIES FIXTURES_SETUP inkband_stage)
  else()
    set_tests_properties(install.${check} PROPERTIES FIXTURES_REQUIRED inkband_stage)
  endif()
endforeach()

# A Release build of the whole tree, then dpkg -i and dpkg --purge.
add_test(NAME install.packages
         COMMAND sh ${INKBAND_INSTALL_TESTS}/packages.sh ${INKBAND_INSTALL_WORK}/paths.sh)
set_tests_properties(install.packages PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 2400
                     RESOURCE_LOCK inkband_system_packages)
