# The driver core: the work around the module that the command-line tool,
# the CUPS filter and the printer application share, and that the unit
# tests, benchmarks and fuzzers build on.  It links the shared library
# through its public header only.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(TIFF REQUIRED)
find_package(Threads REQUIRED)
find_path(STB_INCLUDE_DIR stb_image_resize.h PATH_SUFFIXES stb REQUIRED)

# Driver-core work that calls no entry point: images, test page, separation,
# halftoning, packing, PNG; the other image formats, placement on paper and
# Ghostscript for PDF and PostScript.
add_library(inkband_drivercore STATIC
  ${CMAKE_CURRENT_LIST_DIR}/image_read.cpp
  ${CMAKE_CURRENT_LIST_DIR}/colour_space.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ink_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_read.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tiff_read.cpp
  ${CMAKE_CURRENT_LIST_DIR}/paper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/document.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ghostscript.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ink_preview.cpp
  ${CMAKE_CURRENT_LIST_DIR}/halftone.cpp
  ${CMAKE_CURRENT_LIST_DIR}/row_batch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pixel_pack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png_write.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ink_solver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gamut_map.cpp
  ${CMAKE_CURRENT_LIST_DIR}/separation_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/separation_interp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/testpage.cpp
)
target_include_directories(inkband_drivercore PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/include)
target_include_directories(inkband_drivercore SYSTEM PRIVATE ${STB_INCLUDE_DIR})
target_link_libraries(inkband_drivercore PUBLIC PNG::PNG JPEG::JPEG TIFF::TIFF Threads::Threads)
# Little CMS: CIELAB, colour differences and embedded ICC profiles.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
target_link_libraries(inkband_drivercore PUBLIC PkgConfig::LCMS2)

# The driver core's side of the entry points: selections and their settings
# records, a job driven row by row through the call sequence, the print loop
# from a document's pages (read ahead on a thread of their own) to the
# stream that the tool and the printer application share, and the note a
# cancelling signal leaves for the job to see between rows.
add_library(inkband_driver STATIC
  ${CMAKE_CURRENT_LIST_DIR}/selection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module_job.cpp
  ${CMAKE_CURRENT_LIST_DIR}/print_document.cpp
  ${CMAKE_CURRENT_LIST_DIR}/read_ahead.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cancel.cpp
)
target_include_directories(inkband_driver PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# The fuzzing build has no shared library (its sanitizers leave symbols to
# the executable); there the driver core takes the module's static copy.
if(INKBAND_FUZZ)
  target_link_libraries(inkband_driver PUBLIC inkband_testcore inkband_drivercore)
else()
  target_link_libraries(inkband_driver PUBLIC inkband inkband_drivercore)
endif()

# The raster reader that the CUPS filter and the printer application share
# (and the raster fuzzer of a build without the tools): CUPS and PWG raster
# pages through a module job, built where the CUPS development files are
# (libcups2-dev; libcupsimage2-dev for cups/raster.h and, before CUPS 2.3,
# the raster functions themselves).
find_package(Cups QUIET)
find_path(INKBAND_CUPS_RASTER_H cups/raster.h)
find_library(INKBAND_CUPSIMAGE cupsimage)
if(CUPS_FOUND AND INKBAND_CUPS_RASTER_H AND INKBAND_CUPSIMAGE)
  add_library(inkband_raster_read STATIC
    ${CMAKE_CURRENT_LIST_DIR}/raster_read.cpp
    ${CMAKE_CURRENT_LIST_DIR}/raster_page.cpp
  )
  target_link_libraries(inkband_raster_read PUBLIC inkband_driver Cups::Cups ${INKBAND_CUPSIMAGE})
endif()
