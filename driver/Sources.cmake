# The sources of the batch driver. Every build of it includes this list: the
# main build (nvdriverlib, which the tests link, and nvdriver) and windows/.
# A new source of driver/ is added here, and nowhere else.
#   NV_DRIVER_COMMAND_LINE_SOURCES  the command-line parser (the fuzz target runs over it)
#   NV_DRIVER_SOURCES  everything but the entry, the parser included
#   NV_DRIVER_MAIN     the entry, main()
set(NV_DRIVER_COMMAND_LINE_SOURCES
  CCommandLine.cpp
  JobCount.cpp
  OptionTable.cpp
)
list(TRANSFORM NV_DRIVER_COMMAND_LINE_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
set(NV_DRIVER_SOURCES
  BatchRun.cpp
  CDriverApp.cpp
  DdeEventWait.cpp
  DriverLog.cpp
  FileJob.cpp
  FileResults.cpp
  FolderWalk.cpp
  JobFileGuard.cpp
  JobQueue.cpp
  ListedFiles.cpp
  ListedPathRules.cpp
  ListedRun.cpp
  LogEscape.cpp
  PasswordFiles.cpp
  PermissionWord.cpp
  ResolvedPath.cpp
  RunResults.cpp
  StartOrder.cpp
  TextBuffer.cpp
  TextList.cpp
  TimeOut.cpp
  TimeText.cpp
  WinDDE.cpp
  WipeMemory.cpp
)
list(TRANSFORM NV_DRIVER_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
list(APPEND NV_DRIVER_SOURCES ${NV_DRIVER_COMMAND_LINE_SOURCES})
set(NV_DRIVER_MAIN ${CMAKE_CURRENT_LIST_DIR}/Main.cpp)
