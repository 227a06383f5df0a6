# cmake -DNM=<nm> -DLIBRARY=<libkaveno_x32.so> -P exported_symbols.cmake
# cmake -DOBJDUMP=<objdump> -DLIBRARY=<kaveno_x32.dll> -P exported_symbols.cmake
# Fails unless the library exports exactly the entry points of the C ABI, by their bare
# names (no leading underscore, no @N of a 32-bit __stdcall name).
set(expected
  KV_Active KV_ClosePort KV_OpenPort KV_OpenPortWithError KV_Ping KV_Ping2 KV_ReadBlockData KV_ReadByteData
  KV_ReadSyncData KV_ReadWordData KV_Reset KV_RxPacket KV_SetBaudrate KV_SetTimeOutOffset
  KV_Scan KV_TxPacket KV_WriteBlockData KV_WriteByteData KV_WriteSyncData KV_WriteWordData
  KV_ScanWithReport KV_ReadEach)

if(OBJDUMP)
  execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
  # The export table's names, one a line ("\t[   0] KV_Active") up to the next empty line.
  string(FIND "${dump}" "[Ordinal/Name Pointer] Table" start)
  set(names)
  if(start GREATER_EQUAL 0)
    string(SUBSTRING "${dump}" ${start} -1 table)
    string(FIND "${table}" "\n\n" end)
    string(SUBSTRING "${table}" 0 ${end} table)
    # Without the brackets, which would hold CMake's list together.
    string(REGEX REPLACE "\n\t\\[ *[0-9]+\\] " "\n\t" table "${table}")
    string(REGEX MATCHALL "\n\t[^\n]+" names "${table}")
    list(TRANSFORM names STRIP)
  endif()
else()
  execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
    OUTPUT_VARIABLE table RESULT_VARIABLE status)
  string(REGEX MATCHALL "(^|\n)[^ \n]+" names "${table}")
  list(TRANSFORM names STRIP)
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not read the symbols of ${LIBRARY}")
endif()

list(SORT names)
list(SORT expected)
if(NOT names STREQUAL expected)
  list(JOIN names " " found)
  message(FATAL_ERROR "exported symbols differ from the C ABI:\n  found: ${found}")
endif()
