# Install rules. The installed tree has the layout of the build tree, so the
# programs find each other relative to their own folder:
#   bin/nvdriver, bin/pdfhost
#   lib/pdfhost/plug_ins/Norvastel.api
#   share/ole/classes/acroexch.app     (AcroExch.App -> <prefix>/bin/pdfhost)
#   share/man/man1/nvdriver.1.gz, pdfhost.1.gz
#   share/bash-completion/completions/nvdriver
#   share/doc/norvastel/copyright
# The folders are fixed rather than taken from GNUInstallDirs: the programs
# look for lib/ and share/ next to bin/.

install(TARGETS nvdriver pdfhost RUNTIME DESTINATION bin)
install(TARGETS Norvastel LIBRARY DESTINATION lib/pdfhost/plug_ins)

# The class registration names the server by its absolute path, which is only
# known at install time (cmake --install --prefix, or the package's /usr). It is
# written straight into the installed tree, so that two installs running at
# once never share a file; DESTDIR and the install manifest are honoured as
# file(INSTALL) does.
get_directory_property(NV_INSTALL_HOST_CLSID DIRECTORY ${CMAKE_SOURCE_DIR}/host DEFINITION NV_HOST_CLSID)
if(NOT NV_INSTALL_HOST_CLSID)
  message(FATAL_ERROR "NvInstall: the host's class identifier (NV_HOST_CLSID) is not set")
endif()
install(CODE "
  get_filename_component(nv_prefix \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
  set(nv_entry \"\$ENV{DESTDIR}\${nv_prefix}/share/ole/classes/acroexch.app\")
  message(STATUS \"Installing: \${nv_entry}\")
  file(WRITE \"\${nv_entry}\" \"clsid=${NV_INSTALL_HOST_CLSID}\\nserver=\${nv_prefix}/bin/pdfhost\\n\")
  file(CHMOD \"\${nv_entry}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${nv_entry}\")
")

# Man pages, compressed the way Debian wants them (-n: no name or time stamp,
# so the package is reproducible).
find_program(NV_GZIP gzip REQUIRED)
set(NV_MAN_PAGES)
foreach(page nvdriver.1 pdfhost.1)
  set(source ${CMAKE_SOURCE_DIR}/doc/man/${page})
  set(output ${CMAKE_BINARY_DIR}/share/man/man1/${page}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/share/man/man1
    COMMAND ${NV_GZIP} -9 -n -c ${source} > ${output}
    DEPENDS ${source}
    COMMENT "Compressing man page ${page}"
    VERBATIM)
  list(APPEND NV_MAN_PAGES ${output})
endforeach()
add_custom_target(nv_man_pages ALL DEPENDS ${NV_MAN_PAGES})
install(FILES ${NV_MAN_PAGES} DESTINATION share/man/man1)

install(FILES ${CMAKE_SOURCE_DIR}/doc/bash-completion/nvdriver DESTINATION share/bash-completion/completions)
install(FILES ${CMAKE_SOURCE_DIR}/doc/copyright DESTINATION share/doc/norvastel)
