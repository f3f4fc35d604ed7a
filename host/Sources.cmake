# The host's sources, named once for both projects that build a host: the main
# build (host/CMakeLists.txt, pdfhost over qpdf and Poppler) and windows/ (the
# Windows test host, pdfhost.exe, with its own message loop and document model).
cmake_path(SET NV_HOST_DIR NORMALIZE ${CMAKE_CURRENT_LIST_DIR})

# The plug-in side that both hosts share: loader, tables, menus, notifications,
# exception frames, the host's options and start.
set(NV_HOST_SHARED_SOURCES
  ${NV_HOST_DIR}/core/Atoms.cpp
  ${NV_HOST_DIR}/core/Callbacks.cpp
  ${NV_HOST_DIR}/core/ErrorRegistry.cpp
  ${NV_HOST_DIR}/core/ExceptionFrames.cpp
  ${NV_HOST_DIR}/core/HostLog.cpp
  ${NV_HOST_DIR}/core/Paths.cpp
  ${NV_HOST_DIR}/core/PluginCall.cpp
  ${NV_HOST_DIR}/tables/AcroSupportTable.cpp
  ${NV_HOST_DIR}/tables/AcroViewTable.cpp
  ${NV_HOST_DIR}/tables/CoreTable.cpp
  ${NV_HOST_DIR}/tables/TableRegistry.cpp
  ${NV_HOST_DIR}/view/Menus.cpp
  ${NV_HOST_DIR}/view/Notifications.cpp
  ${NV_HOST_DIR}/plugins/PluginLoader.cpp
  ${NV_HOST_DIR}/app/HostOptions.cpp
  ${NV_HOST_DIR}/app/HostStartup.cpp
)

# The POSIX host only: its log, the code page of menu titles, the document
# table over the real model, the application with its event loop and pool.
set(NV_HOST_POSIX_SOURCES
  ${NV_HOST_DIR}/core/HostLogPosix.cpp
  ${NV_HOST_DIR}/tables/PDModelTable.cpp
  ${NV_HOST_DIR}/view/CodePage.cpp
  ${NV_HOST_DIR}/app/HostApp.cpp
  ${NV_HOST_DIR}/app/HostAutomation.cpp
  ${NV_HOST_DIR}/app/MainLoop.cpp
  ${NV_HOST_DIR}/app/WorkerLink.cpp
  ${NV_HOST_DIR}/app/WorkerPool.cpp
  ${NV_HOST_DIR}/app/WorkerProcess.cpp
)

# The Windows test host only: Win32 message loop, COM automation and the
# recording document model.
set(NV_HOST_WINDOWS_SOURCES
  ${NV_HOST_DIR}/win/CodePageWin.cpp
  ${NV_HOST_DIR}/win/ComAutomation.cpp
  ${NV_HOST_DIR}/win/HostLogWin.cpp
  ${NV_HOST_DIR}/win/HostMain.cpp
  ${NV_HOST_DIR}/win/RecordingModel.cpp
  ${NV_HOST_DIR}/win/RecordingPDModelTable.cpp
  ${NV_HOST_DIR}/win/ServerRegistration.cpp
  ${NV_HOST_DIR}/win/WinHostApp.cpp
  ${NV_HOST_DIR}/win/WinMessageLoop.cpp
)
