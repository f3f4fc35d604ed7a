# The sources of common/, the job exchange that both deliverables compile in.
# Every build that compiles them includes this list: the main build (nvcommon
# and Norvastel.api), windows/ and the fuzz targets. A new source of common/
# is added here, and nowhere else.
#   NV_COMMON_PROTOCOL_SOURCES  the job command's grammar (the fuzz targets run over it)
#   NV_COMMON_SOURCES           all of common/, those included
set(NV_COMMON_PROTOCOL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/JobProtocol.cpp)
set(NV_COMMON_SOURCES
  FileMap.cpp
  JobBlockFile.cpp
  MakeTempFileName.cpp
  StaleJobFiles.cpp
)
list(TRANSFORM NV_COMMON_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
list(APPEND NV_COMMON_SOURCES ${NV_COMMON_PROTOCOL_SOURCES})
