# Benchmarks of the line path on realistic pages (make bench).  The corpus
# generator takes the driver-core steps from the tool's libraries; the
# benchmark links the module's objects with the plain memory operations, as
# the shipped library has them, so what it times is what a driver gets.
find_package(benchmark REQUIRED)
find_package(TIFF REQUIRED)
if(NOT TARGET inkband_driver)
  include(${CMAKE_SOURCE_DIR}/tools/tools.cmake)
endif()

add_executable(inkband_make_corpus ${CMAKE_CURRENT_LIST_DIR}/make_corpus.cpp)
target_link_libraries(inkband_make_corpus PRIVATE inkband_driver)

add_library(inkband_benchcore STATIC ${MODULE_OBJECTS} $<TARGET_OBJECTS:inkband_memory>)
target_link_libraries(inkband_benchcore PUBLIC inkband_internals)

add_executable(inkband_bench ${CMAKE_CURRENT_LIST_DIR}/bench_line_path.cpp)
target_include_directories(inkband_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(inkband_bench PRIVATE inkband_benchcore benchmark::benchmark TIFF::TIFF)
set_target_properties(inkband_make_corpus inkband_bench PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
