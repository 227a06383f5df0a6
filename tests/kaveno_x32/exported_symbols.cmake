# cmake -DNM=<nm> -DLIBRARY=<libkaveno_x32.so> -P exported_symbols.cmake
# Fails unless the library exports exactly the entry points of the C ABI.
set(expected
  KV_Active KV_ClosePort KV_OpenPort KV_Ping KV_Ping2 KV_ReadBlockData KV_ReadByteData
  KV_ReadSyncData KV_ReadWordData KV_Reset KV_RxPacket KV_SetBaudrate KV_SetTimeOutOffset
  KV_TxPacket KV_WriteBlockData KV_WriteByteData KV_WriteSyncData KV_WriteWordData)

execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
  OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${LIBRARY}")
endif()

string(REGEX MATCHALL "(^|\n)[^ \n]+" names "${table}")
list(TRANSFORM names STRIP)
list(SORT names)
list(SORT expected)
if(NOT names STREQUAL expected)
  list(JOIN names " " found)
  message(FATAL_ERROR "exported symbols differ from the C ABI:\n  found: ${found}")
endif()
