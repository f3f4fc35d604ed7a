# The sources of common/, the job exchange that both deliverables compile in.
# Every build that compiles them includes this list: the main build (nvcommon
# and Norvastel.api), windows/ and the fuzz targets. A new source of common/
# is added here, and nowhere else.
set(NV_COMMON_SOURCES
  FileMap.cpp
  JobBlockFile.cpp
  MakeTempFileName.cpp
  StaleJobFiles.cpp
)
list(TRANSFORM NV_COMMON_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
