# Each script under tests/app runs its own server on 127.0.0.1 at a free
# port, with state, spool and log under the build tree.
file(GLOB APP_TEST_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/app/test_*.sh)
foreach(script ${APP_TEST_SCRIPTS})
  get_filename_component(name ${script} NAME_WE)
  string(REGEX REPLACE "^test_" "" name ${name})
  add_test(NAME app.${name}
           COMMAND sh ${script} $<TARGET_FILE:inkband_app> $<TARGET_FILE:inkband_cli>
                   ${CMAKE_BINARY_DIR}/app-tests/${name})
  set_tests_properties(app.${name} PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77)
endforeach()
