# The Debian package, from the install rules under /usr:
#   cpack -G DEB --config build/CPackConfig.cmake -B OUT_DIR
# after a build; it writes OUT_DIR/zebun_VERSION_amd64.deb. Its library dependencies are
# read from the binaries (dpkg-shlibdeps, from dpkg-dev, and file); the soundfont is named.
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
  configure_file(${CMAKE_SOURCE_DIR}/dist/zebun.6.in ${ZEBUN_DIST_OUT}/deb/zebun.6 @ONLY)
  execute_process(COMMAND ${ZEBUN_GZIP} -9nc ${ZEBUN_DIST_OUT}/deb/zebun.6
                  OUTPUT_FILE ${ZEBUN_DIST_OUT}/deb/zebun.6.gz COMMAND_ERROR_IS_FATAL ANY)
endfunction()
zebun_package_files()
install(FILES ${ZEBUN_DIST_OUT}/deb/zebun.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6
        COMPONENT deb EXCLUDE_FROM_ALL)
install(PROGRAMS ${ZEBUN_DIST_OUT}/deb/zebun DESTINATION games COMPONENT deb EXCLUDE_FROM_ALL)

# Only in the package: the changelog Debian asks for beside the copyright file.
configure_file(${CMAKE_SOURCE_DIR}/dist/changelog.Debian.in ${ZEBUN_DIST_OUT}/changelog.Debian
               @ONLY)
execute_process(COMMAND ${ZEBUN_GZIP} -9nc ${ZEBUN_DIST_OUT}/changelog.Debian
                OUTPUT_FILE ${ZEBUN_DIST_OUT}/changelog.Debian.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${ZEBUN_DIST_OUT}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/dist/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME zebun
        COMPONENT deb EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME zebun)
set(CPACK_PACKAGE_VENDOR "The zebun developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "single-player 2D shooting game")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The install without its launcher and manual page, then the package's own files.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};zebun;Unspecified;/"
                                 "${CMAKE_BINARY_DIR};zebun;deb;/")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZEBUN_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZEBUN_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "timgm6mb-soundfont | fluid-soundfont-gm")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The body under the summary line; CPack indents it and marks the blank line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Steer your character through one continuous scrolling timeline of two
stages, each with its own music and each closed by a boss. Fire at what the
stage sends in and build your score with the chain gauge.

Three weapons: a rapid shot, a beam and homing missiles, the last two paid
for with regenerating energy. Beat the last boss to enter the five-place
high-score table and see the ending. Plays with the keyboard or a game pad.")
include(CPack)
