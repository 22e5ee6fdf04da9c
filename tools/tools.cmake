# The command-line tool: a small driver core around the module and the
# printer's side.  The raster library holds the driver-core work that calls
# no entry point (images, test page, separation, halftoning, packing, PNG);
# the tool links the shared library through its public header only.
find_package(PNG REQUIRED)

add_library(inkband_raster STATIC
  ${CMAKE_CURRENT_LIST_DIR}/cli/raster/image_read.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/raster/ink_preview.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/raster/halftone.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/raster/pixel_pack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/raster/png_write.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/raster/separate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/raster/testpage.cpp
)
target_include_directories(inkband_raster PUBLIC ${CMAKE_CURRENT_LIST_DIR}/cli/raster include)
target_link_libraries(inkband_raster PUBLIC PNG::PNG)

# The driver core's side of the entry points, shared by the tool and the
# CUPS filter: selections and their settings records, and a job driven row
# by row through the call sequence.
add_library(inkband_driver STATIC
  ${CMAKE_CURRENT_LIST_DIR}/cli/selection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/module_job.cpp
)
target_include_directories(inkband_driver PUBLIC ${CMAKE_CURRENT_LIST_DIR}/cli)
target_link_libraries(inkband_driver PUBLIC inkband inkband_raster)

add_executable(inkband_cli
  ${CMAKE_CURRENT_LIST_DIR}/cli/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/print.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/outfile.cpp
)
target_link_libraries(inkband_cli PRIVATE inkband_driver inkband_decode)
set_target_properties(inkband_cli PROPERTIES
  OUTPUT_NAME inkband
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/cups/cups.cmake OPTIONAL)
