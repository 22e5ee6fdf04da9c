# The CUPS filter's reading half, a library of its own: the filter links it,
# and so does the raster fuzzer of a build without the tools.
# Built when the CUPS development files are present (libcups2-dev;
# libcupsimage2-dev for cups/raster.h and, before CUPS 2.3, the raster
# functions themselves).
find_package(Cups QUIET)
find_path(INKBAND_CUPS_RASTER_H cups/raster.h)
find_library(INKBAND_CUPSIMAGE cupsimage)
if(NOT CUPS_FOUND OR NOT INKBAND_CUPS_RASTER_H OR NOT INKBAND_CUPSIMAGE)
  message(STATUS "rastertoinkband: CUPS development files not found (libcups2-dev, "
                 "libcupsimage2-dev); the CUPS filter is not built")
  return()
endif()

# Raster pages in, gray or RGB rows and the job's settings out.
add_library(inkband_cups_input STATIC
  ${CMAKE_CURRENT_LIST_DIR}/raster_input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raster_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_options.cpp
)
target_include_directories(inkband_cups_input PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(inkband_cups_input PUBLIC inkband_driver Cups::Cups ${INKBAND_CUPSIMAGE})
