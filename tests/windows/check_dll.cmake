# Checks what inkband.dll shows a driver core: it exports the entry points of
# the public header by their plain names and nothing else, it needs no DLL
# beyond those every Windows has (no MinGW runtime DLL), and it takes its
# memory from GlobalAlloc.
#
#   cmake -DOBJDUMP=<objdump> -DDLL=<inkband.dll> -DHEADER=<output.h> -P check_dll.cmake

file(READ "${HEADER}" header)
string(REGEX MATCHALL "INKBAND_API int16_t [A-Za-z]+\\(" declared "${header}")
list(TRANSFORM declared REPLACE "^INKBAND_API int16_t ([A-Za-z]+)\\($" "\\1")
list(SORT declared)
list(LENGTH declared declaredCount)
if(NOT declaredCount EQUAL 10)
  message(FATAL_ERROR "output.h declares ${declaredCount} entry points, not ten: ${declared}")
endif()

execute_process(COMMAND "${OBJDUMP}" -p "${DLL}" OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()

# The export name table runs from its heading to the next blank line.
string(FIND "${dump}" "[Ordinal/Name Pointer] Table\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${DLL} has no export name table")
endif()
string(SUBSTRING "${dump}" ${at} -1 names)
string(FIND "${names}" "\n\n" end)
string(SUBSTRING "${names}" 0 ${end} names)
string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [^\n]+" exported "${names}")
list(TRANSFORM exported REPLACE "^\n\t\\[ *[0-9]+\\] " "")
list(SORT exported)
if(NOT exported STREQUAL declared)
  message(FATAL_ERROR "${DLL} exports by name:\n  ${exported}\nbut output.h declares:\n  ${declared}")
endif()

# An export reachable only by ordinal would be an eleventh entry point.
string(REGEX MATCH "Export Address Table[ \t]+([0-9a-fA-F]+)\n" _ "${dump}")
math(EXPR addressCount "0x${CMAKE_MATCH_1}")
if(NOT addressCount EQUAL 10)
  message(FATAL_ERROR "${DLL} has ${addressCount} exports, ten of them named")
endif()

# Only system DLLs: a MinGW runtime DLL (libgcc_s, libstdc++, libwinpthread)
# would be missing on the printer's Windows and the driver could not load us.
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
list(TRANSFORM imports REPLACE "^DLL Name: " "")
foreach(dll IN LISTS imports)
  string(TOLOWER "${dll}" name)
  if(NOT name MATCHES "^(kernel32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\\.dll$")
    message(FATAL_ERROR "${DLL} imports ${dll}, which a clean Windows does not have")
  endif()
endforeach()
# The job's blocks are Windows global memory, whose handle is the address the
# driver core reads the output list and blocks through.
foreach(call GlobalAlloc GlobalFree)
  if(NOT dump MATCHES "[ \t]${call}\n")
    message(FATAL_ERROR "${DLL} does not import ${call}: its blocks are not global memory")
  endif()
endforeach()
message(STATUS "${DLL}: exports ${exported}; imports ${imports}")
