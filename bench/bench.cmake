# Benchmarks of the line path on realistic pages (make bench).  The corpus
# generator takes the driver-core steps from the driver core's libraries; the
# benchmark links the module's objects with the plain memory operations, as
# the shipped library has them, so what it times is what a driver gets.
find_package(benchmark REQUIRED)
find_package(TIFF REQUIRED)

# The earlier separation and halftoner: the corpus pages of record are made
# with them, and the driver bench times today's against them.
add_library(inkband_halftone_baseline STATIC ${CMAKE_CURRENT_LIST_DIR}/halftone_baseline.cpp
            ${CMAKE_CURRENT_LIST_DIR}/separate_baseline.cpp)
target_include_directories(inkband_halftone_baseline PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(inkband_halftone_baseline PUBLIC inkband_drivercore)

add_executable(inkband_make_corpus ${CMAKE_CURRENT_LIST_DIR}/make_corpus.cpp)
target_link_libraries(inkband_make_corpus PRIVATE inkband_driver inkband_halftone_baseline)

add_library(inkband_benchcore STATIC ${MODULE_OBJECTS} $<TARGET_OBJECTS:inkband_memory>)
target_link_libraries(inkband_benchcore PUBLIC inkband_internals)

add_executable(inkband_bench ${CMAKE_CURRENT_LIST_DIR}/bench_line_path.cpp)
target_include_directories(inkband_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(inkband_bench PRIVATE inkband_benchcore benchmark::benchmark TIFF::TIFF)
# Separation and halftoning of a photo page, today's against the baseline.
add_executable(inkband_bench_driver ${CMAKE_CURRENT_LIST_DIR}/bench_driver.cpp)
target_link_libraries(inkband_bench_driver PRIVATE inkband_driver inkband_halftone_baseline
                      benchmark::benchmark)
# Whole prints, file to stream, against rendering alone in the same run.
add_executable(inkband_bench_print ${CMAKE_CURRENT_LIST_DIR}/bench_print.cpp)
target_include_directories(inkband_bench_print PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(inkband_bench_print PRIVATE inkband_driver benchmark::benchmark)
target_compile_definitions(inkband_bench_print PRIVATE
  INKBAND_BENCH_PAGES="${CMAKE_CURRENT_LIST_DIR}/pages"
  INKBAND_BENCH_PHOTOS="${CMAKE_CURRENT_LIST_DIR}/corpus/photos")
set_target_properties(inkband_make_corpus inkband_bench inkband_bench_driver inkband_bench_print PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
