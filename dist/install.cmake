# cmake --install: the game, its default data, a launcher that gives each player a working
# folder of their own, and the desktop files. Running from the build tree is not affected.
include(GNUInstallDirs)
# Folders made on the way get the usual modes, whatever the umask of the one who installs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The components are what the Debian packages are made of: "data" goes into zebun-data, the
# same on every architecture; "game" into zebun. cmake --install installs them all.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME game)

set(ZEBUN_INSTALL_GAME_DIR ${CMAKE_INSTALL_LIBEXECDIR}/zebun)
set(ZEBUN_INSTALL_DATA_DIR ${CMAKE_INSTALL_DATADIR}/zebun)
set(ZEBUN_DIST_OUT ${CMAKE_BINARY_DIR}/dist)

install(TARGETS zebun RUNTIME DESTINATION ${ZEBUN_INSTALL_GAME_DIR})
# Only the read-only data: what the game writes into build/game stays there.
foreach(part image oto enemy)
  install(DIRECTORY ${ZEBUN_GAME_DIR}/${part} DESTINATION ${ZEBUN_INSTALL_DATA_DIR}
          COMPONENT data)
endforeach()

# The launcher finds the game and the data relative to itself, so the tree can be moved
# (cmake --install --prefix, DESTDIR).
file(RELATIVE_PATH ZEBUN_BIN_TO_DATA ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_DATADIR}/zebun)
file(RELATIVE_PATH ZEBUN_BIN_TO_GAME ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBEXECDIR}/zebun/zebun)
configure_file(${CMAKE_SOURCE_DIR}/dist/zebun.in ${ZEBUN_DIST_OUT}/zebun @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/dist/zebun.metainfo.xml.in
               ${ZEBUN_DIST_OUT}/zebun.metainfo.xml @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/dist/zebun.6.in ${ZEBUN_DIST_OUT}/zebun.6 @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/dist/zebun-replay.6.in ${ZEBUN_DIST_OUT}/zebun-replay.6 @ONLY)

# A component of its own: the Debian package puts the launcher in /usr/games instead, and
# the replay driver that recordings name beside it.
install(PROGRAMS ${ZEBUN_DIST_OUT}/zebun DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT launcher)
install(TARGETS zebun-replay RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT launcher)
install(FILES ${CMAKE_SOURCE_DIR}/dist/zebun.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ZEBUN_DIST_OUT}/zebun.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# Compressed as Debian wants it; man reads them as they are. A component of their own: the
# Debian package has its own, which name the package's paths.
find_program(ZEBUN_GZIP gzip REQUIRED)
foreach(page zebun zebun-replay)
  execute_process(COMMAND ${ZEBUN_GZIP} -9nc ${ZEBUN_DIST_OUT}/${page}.6
                  OUTPUT_FILE ${ZEBUN_DIST_OUT}/${page}.6.gz COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${ZEBUN_DIST_OUT}/${page}.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6
          COMPONENT manpage)
endforeach()
# The licence travels with every copy.
install(FILES ${CMAKE_SOURCE_DIR}/dist/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
foreach(size 48 256)
  install(FILES ${ZEBUN_ICON_DIR}/zebun-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME zebun.png)
endforeach()
