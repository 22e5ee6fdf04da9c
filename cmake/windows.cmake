# The Windows DLL: inkband.dll beside the build's other outputs, exporting the
# ten entry points of inkband.def by name, with the C and C++ runtimes linked
# in so that it loads on a Windows that has no MinGW runtime DLLs.
target_sources(inkband PRIVATE ${CMAKE_SOURCE_DIR}/src/inkband.def)
set_target_properties(inkband PROPERTIES
  PREFIX ""
  IMPORT_PREFIX ""
  OUTPUT_NAME inkband
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_options(inkband PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--no-undefined
  $<$<CONFIG:Release,MinSizeRel>:-s>)
