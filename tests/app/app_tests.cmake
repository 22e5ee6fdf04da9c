# Each script under tests/app runs its own server on 127.0.0.1 at a free
# port, with state, spool and log under the build tree.
file(GLOB APP_TEST_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/app/test_*.sh)

# A job's end held at PAPPL 1.3.1's moment between finding no other job
# and closing the printer's device, preloaded into the server by
# test_handover.sh; the code it holds is 1.3's.
set(APP_TEST_ENVIRONMENT "")
if(PAPPL_VERSION VERSION_GREATER_EQUAL 1.3 AND PAPPL_VERSION VERSION_LESS 1.4)
  add_library(inkband_slow_job_end MODULE ${CMAKE_CURRENT_LIST_DIR}/slow_job_end.cpp)
  target_link_libraries(inkband_slow_job_end PRIVATE PkgConfig::PAPPL ${CMAKE_DL_LIBS})
  set(APP_TEST_ENVIRONMENT "INKBAND_SLOW_JOB_END=$<TARGET_FILE:inkband_slow_job_end>")
endif()

foreach(script ${APP_TEST_SCRIPTS})
  get_filename_component(name ${script} NAME_WE)
  string(REGEX REPLACE "^test_" "" name ${name})
  add_test(NAME app.${name}
           COMMAND sh ${script} $<TARGET_FILE:inkband_app> $<TARGET_FILE:inkband_cli>
                   ${CMAKE_BINARY_DIR}/app-tests/${name})
  set_tests_properties(app.${name} PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77
                       ENVIRONMENT "${APP_TEST_ENVIRONMENT}")
endforeach()
