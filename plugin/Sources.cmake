# The sources of Norvastel.api, besides common/ (common/Sources.cmake). Every
# build of the plug-in includes this list: the main build, windows/, and the
# fuzz targets with their replays (fuzz/Targets.cmake). A new source of
# plugin/ is added here, and nowhere else: to NV_PLUGIN_JOB_SOURCES when the
# command server or the securing job needs it, else to NV_PLUGIN_SOURCES.
#   NV_PLUGIN_JOB_SOURCES  the command server, its grammar and the securing
#                          job, with the host tables they call through: what
#                          the fuzz targets run over a fake host
#   NV_PLUGIN_SOURCES      all of the plug-in: those, its entry and binding,
#                          and the clean-up of an orphaned job file
set(NV_PLUGIN_JOB_SOURCES
  CommandServer.cpp
  SecuringJob.cpp
)
list(TRANSFORM NV_PLUGIN_JOB_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
# Every plug-in compiles the SDK's table variables once.
cmake_path(SET NV_SDK_TABLES NORMALIZE ${CMAKE_CURRENT_LIST_DIR}/../sdk/SdkTables.cpp)
list(APPEND NV_PLUGIN_JOB_SOURCES ${NV_SDK_TABLES})

set(NV_PLUGIN_SOURCES
  OrphanJobFile.cpp
  PluginEntry.cpp
  PluginInit.cpp
)
list(TRANSFORM NV_PLUGIN_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
list(PREPEND NV_PLUGIN_SOURCES ${NV_PLUGIN_JOB_SOURCES})
