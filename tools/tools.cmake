# The tools around the module.  tools/driver is the driver core shared by the
# command-line tool, the CUPS filter and the benchmarks' page generator; the
# tools link the shared library through its public header only.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(TIFF REQUIRED)
find_package(Threads REQUIRED)
find_path(STB_INCLUDE_DIR stb_image_resize.h PATH_SUFFIXES stb REQUIRED)

# Driver-core work that calls no entry point: images, test page, separation,
# halftoning, packing, PNG; the other image formats, placement on paper and
# Ghostscript for PDF and PostScript.
add_library(inkband_raster STATIC
  ${CMAKE_CURRENT_LIST_DIR}/driver/image_read.cpp
  ${CMAKE_CURRENT_LIST_DIR}/driver/colour_space.cpp
  ${CMAKE_CURRENT_LIST_DIR}/driver/ink_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/driver/jpeg_read.cpp
  ${CMAKE_CURRENT_LIST_DIR}/driver/tiff_read.cpp
  ${CMAKE_CURRENT_LIST_DIR}/driver/paper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/driver/document.cpp
  ${CMAKE_CURRENT_LIST_DIR}/driver/ghostscript.cpp
  ${CMAKE_CURRENT_LIST_DIR}/driver/ink_preview.cpp
  ${CMAKE_CURRENT_LIST_DIR}/driver/halftone.cpp
  ${CMAKE_CURRENT_LIST_DIR}/driver/band_raster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/driver/pixel_pack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/driver/png_write.cpp
  ${CMAKE_CURRENT_LIST_DIR}/driver/ink_solver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/driver/gamut_map.cpp
  ${CMAKE_CURRENT_LIST_DIR}/driver/separation_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/driver/separation_interp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/driver/testpage.cpp
)
target_include_directories(inkband_raster PUBLIC ${CMAKE_CURRENT_LIST_DIR}/driver include)
target_include_directories(inkband_raster SYSTEM PRIVATE ${STB_INCLUDE_DIR})
target_link_libraries(inkband_raster PUBLIC PNG::PNG JPEG::JPEG TIFF::TIFF Threads::Threads)
# Little CMS: CIELAB, colour differences and embedded ICC profiles.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
target_link_libraries(inkband_raster PUBLIC PkgConfig::LCMS2)

# The driver core's side of the entry points: selections and their settings
# records, and a job driven row by row through the call sequence.
add_library(inkband_driver STATIC
  ${CMAKE_CURRENT_LIST_DIR}/driver/selection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/driver/module_job.cpp
)
target_include_directories(inkband_driver PUBLIC ${CMAKE_CURRENT_LIST_DIR}/driver)
# The fuzzing build has no shared library (its sanitizers leave symbols to
# the executable); there the driver core takes the module's static copy.
if(INKBAND_FUZZ)
  target_link_libraries(inkband_driver PUBLIC inkband_testcore inkband_raster)
else()
  target_link_libraries(inkband_driver PUBLIC inkband inkband_raster)
endif()

add_executable(inkband_cli
  ${CMAKE_CURRENT_LIST_DIR}/cli/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/print.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/outfile.cpp
)
target_include_directories(inkband_cli PRIVATE ${CMAKE_CURRENT_LIST_DIR}/cli)
target_link_libraries(inkband_cli PRIVATE inkband_driver inkband_decode)
set_target_properties(inkband_cli PROPERTIES
  OUTPUT_NAME inkband
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/cups/cups.cmake)

# The printer application, where PAPPL is installed.
include(${CMAKE_CURRENT_LIST_DIR}/app/app.cmake)
