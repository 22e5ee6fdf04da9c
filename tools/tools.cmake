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

add_executable(inkband_cli
  ${CMAKE_CURRENT_LIST_DIR}/cli/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/print.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/selection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/outfile.cpp
)
target_link_libraries(inkband_cli PRIVATE inkband inkband_raster inkband_decode)
set_target_properties(inkband_cli PROPERTIES
  OUTPUT_NAME inkband
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
