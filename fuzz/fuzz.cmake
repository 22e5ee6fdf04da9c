# The fuzzers: one small target per surface that takes arbitrary input.
#   encoders  span detection, PackBits, zero runs and both packers
#   job       the entry points driven by the input, streams checked by decoding
#   stream    the printer-side stream decoder on untrusted bytes
#   image     the driver core's image readers on untrusted files
#   raster    CUPS raster through the filter's page loop (with the CUPS
#             development files)
# Each becomes fuzz_<name>_replay, a standalone main that replays the seed
# corpus and the crashers under CTest with any compiler, and with clang also
# fuzz_<name>, linked with libFuzzer.  Configure the clang build with
# INKBAND_SANITIZE so that everything runs under ASan and UBSan.
set(FUZZ_NAMES encoders job stream image)
set(FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
enable_testing()

# The readers of the driver core, the raster reader among them (built by
# tools/driver/driver.cmake, with or without the tools).
set(FUZZ_LIBS_image inkband_drivercore)
set(FUZZ_READERS inkband_drivercore inkband_driver)
if(TARGET inkband_raster_read)
  list(APPEND FUZZ_NAMES raster)
  set(FUZZ_LIBS_raster inkband_raster_read)
  list(APPEND FUZZ_READERS inkband_raster_read)
endif()

if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # Coverage feedback from the code under test, not only from the targets.
  foreach(lib ${MODULE_LIBRARIES} inkband_memory_seam inkband_testcore inkband_decode ${FUZZ_READERS})
    target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
  endforeach()
endif()

add_custom_target(fuzzers)
foreach(name ${FUZZ_NAMES})
  add_executable(fuzz_${name}_replay ${FUZZ_DIR}/${name}_fuzzer.cpp ${FUZZ_DIR}/standalone.cpp)
  target_include_directories(fuzz_${name}_replay PRIVATE ${FUZZ_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(fuzz_${name}_replay PRIVATE inkband_testcore inkband_decode ${FUZZ_LIBS_${name}})
  add_dependencies(fuzzers fuzz_${name}_replay)
  # Crashers of fuzz/crashers/<name>/ are regression cases: every one replays too.
  set(replay_dirs ${FUZZ_DIR}/corpus/${name})
  if(EXISTS ${FUZZ_DIR}/crashers/${name})
    list(APPEND replay_dirs ${FUZZ_DIR}/crashers/${name})
  endif()
  add_test(NAME fuzz_replay_${name} COMMAND fuzz_${name}_replay ${replay_dirs})

  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(fuzz_${name} ${FUZZ_DIR}/${name}_fuzzer.cpp)
    target_include_directories(fuzz_${name} PRIVATE ${FUZZ_DIR} ${CMAKE_SOURCE_DIR}/tests)
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE inkband_testcore inkband_decode ${FUZZ_LIBS_${name}})
    add_dependencies(fuzzers fuzz_${name})
  endif()
endforeach()

# The image fuzzer's hostile seeds (files whose headers claim far more than
# they hold), written by the generator the limit tests share:
#   build-fuzz/make_image_seeds fuzz/corpus/image
add_executable(make_image_seeds ${FUZZ_DIR}/make_image_seeds.cpp)
target_include_directories(make_image_seeds PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(make_image_seeds PRIVATE JPEG::JPEG PNG::PNG)
