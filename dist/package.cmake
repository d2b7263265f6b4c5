# The Debian packages, from the install rules under /usr:
#   cpack -G DEB --config build/CPackConfig.cmake -B OUT_DIR
# after a build; it writes OUT_DIR/zebun_VERSION_ARCH.deb, the programs, and
# OUT_DIR/zebun-data_VERSION_all.deb, the default data, which is the same on every
# architecture. The programs' library dependencies are read from the binaries (dpkg-shlibdeps,
# from dpkg-dev, and file); the soundfont is named.
set(ZEBUN_DEB_RELEASE 1)
set(ZEBUN_DEB_VERSION ${PROJECT_VERSION}-${ZEBUN_DEB_RELEASE})
# The package's maintainer is whoever builds it: -DZEBUN_DEB_MAINTAINER="Name <address>".
# The default names no real mailbox: the project has none, and ".invalid" is reserved for
# names that exist nowhere.
set(ZEBUN_DEB_MAINTAINER "The zebun developers <zebun@zebun.invalid>"
    CACHE STRING "Maintainer of the Debian package: Name <address>")

# Debian keeps the programs of games in /usr/games: the package's launcher goes there, and
# finds the game and the data from there. Its manual page names the package's paths.
function(zebun_package_files)
  set(CMAKE_INSTALL_FULL_BINDIR /usr/games)
  set(CMAKE_INSTALL_FULL_DATADIR /usr/${CMAKE_INSTALL_DATADIR})
  set(CMAKE_INSTALL_FULL_LIBEXECDIR /usr/${CMAKE_INSTALL_LIBEXECDIR})
  file(RELATIVE_PATH ZEBUN_BIN_TO_DATA ${CMAKE_INSTALL_FULL_BINDIR}
       ${CMAKE_INSTALL_FULL_DATADIR}/zebun)
  file(RELATIVE_PATH ZEBUN_BIN_TO_GAME ${CMAKE_INSTALL_FULL_BINDIR}
       ${CMAKE_INSTALL_FULL_LIBEXECDIR}/zebun/zebun)
  configure_file(${CMAKE_SOURCE_DIR}/dist/zebun.in ${ZEBUN_DIST_OUT}/deb/zebun @ONLY)
  foreach(page zebun zebun-replay)
    configure_file(${CMAKE_SOURCE_DIR}/dist/${page}.6.in ${ZEBUN_DIST_OUT}/deb/${page}.6 @ONLY)
    execute_process(COMMAND ${ZEBUN_GZIP} -9nc ${ZEBUN_DIST_OUT}/deb/${page}.6
                    OUTPUT_FILE ${ZEBUN_DIST_OUT}/deb/${page}.6.gz COMMAND_ERROR_IS_FATAL ANY)
    install(FILES ${ZEBUN_DIST_OUT}/deb/${page}.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6
            COMPONENT deb EXCLUDE_FROM_ALL)
  endforeach()
endfunction()
zebun_package_files()
install(PROGRAMS ${ZEBUN_DIST_OUT}/deb/zebun DESTINATION games COMPONENT deb EXCLUDE_FROM_ALL)
install(TARGETS zebun-replay RUNTIME DESTINATION games COMPONENT deb EXCLUDE_FROM_ALL)

# Only in the packages: the changelog Debian asks for beside each copyright file, and the
# data package's copyright file.
configure_file(${CMAKE_SOURCE_DIR}/dist/changelog.Debian.in ${ZEBUN_DIST_OUT}/changelog.Debian
               @ONLY)
execute_process(COMMAND ${ZEBUN_GZIP} -9nc ${ZEBUN_DIST_OUT}/changelog.Debian
                OUTPUT_FILE ${ZEBUN_DIST_OUT}/changelog.Debian.gz COMMAND_ERROR_IS_FATAL ANY)
foreach(package zebun zebun-data)
  set(component deb)
  if(package STREQUAL zebun-data)
    set(component deb-data)
    install(FILES ${CMAKE_SOURCE_DIR}/dist/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
            COMPONENT ${component} EXCLUDE_FROM_ALL)
  endif()
  install(FILES ${ZEBUN_DIST_OUT}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component}
          EXCLUDE_FROM_ALL)
  install(FILES ${CMAKE_SOURCE_DIR}/dist/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${package}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_PACKAGE_NAME zebun)
set(CPACK_PACKAGE_VENDOR "The zebun developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_ZEBUN_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/dist/deb-strip.cmake)
set(CPACK_GENERATOR DEB)
# Two packages, each of a group of components: the install without its launchers and manual
# pages, with the package's own files in their place.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL game deb data deb-data)
set(CPACK_COMPONENT_GAME_GROUP game)
set(CPACK_COMPONENT_DEB_GROUP game)
set(CPACK_COMPONENT_DATA_GROUP data)
set(CPACK_COMPONENT_DEB-DATA_GROUP data)
set(CPACK_DEBIAN_GAME_PACKAGE_NAME zebun)
set(CPACK_DEBIAN_DATA_PACKAGE_NAME zebun-data)
set(CPACK_DEBIAN_DATA_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DATA_PACKAGE_SOURCE zebun)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZEBUN_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZEBUN_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_GAME_PACKAGE_SHLIBDEPS ON)
# The data of exactly this build: the game reads no other.
set(CPACK_DEBIAN_GAME_PACKAGE_DEPENDS
    "zebun-data (= ${ZEBUN_DEB_VERSION}), timgm6mb-soundfont | fluid-soundfont-gm")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The first line is the summary; CPack indents the rest and marks the blank line.
set(ZEBUN_DEB_ABOUT
    "Steer your character through one continuous scrolling timeline of two
stages, each with its own music and each closed by a boss. Fire at what the
stage sends in and build your score with the chain gauge.

Three weapons: a rapid shot, a beam and homing missiles, the last two paid
for with regenerating energy. Beat the last boss to enter the five-place
high-score table and see the ending. Plays with the keyboard or a game pad.")
set(CPACK_DEBIAN_GAME_DESCRIPTION "single-player 2D shooting game
${ZEBUN_DEB_ABOUT}")
set(CPACK_DEBIAN_DATA_DESCRIPTION "single-player 2D shooting game (data)
${ZEBUN_DEB_ABOUT}

This package holds the pictures, sounds, music and stages of zebun.")
include(CPack)
