# Installing the desktop program: the program and its conversion child in
# bin/, the desktop entry, the icon set and the AppStream metadata under
# share/, then the desktop's caches refreshed where their tools exist.
# Included from the top-level CMakeLists.txt once the shell target exists.
include(GNUInstallDirs)

set(TANDREL_DESKTOP_ID "com.tandrel.desktop")
set(TANDREL_DESKTOP_SRC ${CMAKE_SOURCE_DIR}/desktop)

install(TARGETS tandrel tandrel-convert RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The desktop entry names the installed program by its absolute path, which
# is known only at install time (`cmake --install --prefix` may change it).
set(TANDREL_ENTRY_OUT ${CMAKE_BINARY_DIR}/desktop/${TANDREL_DESKTOP_ID}.desktop)
install(CODE "
  set(TANDREL_ENTRY_IN \"${TANDREL_DESKTOP_SRC}/${TANDREL_DESKTOP_ID}.desktop\")
  set(TANDREL_ENTRY_OUT \"${TANDREL_ENTRY_OUT}\")
  set(TANDREL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  include(\"${TANDREL_DESKTOP_SRC}/entry.cmake\")
")
install(FILES ${TANDREL_ENTRY_OUT} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The AppStream metadata carries the release of this version: the project
# version, dated by the checkout's last commit (outside a checkout, the
# build's date; SOURCE_DATE_EPOCH is honoured).  Written only when it changes.
set(TANDREL_RELEASE_DATE "")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${CMAKE_SOURCE_DIR}/.git)
  execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%cs WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE TANDREL_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT TANDREL_RELEASE_DATE MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
  string(TIMESTAMP TANDREL_RELEASE_DATE "%Y-%m-%d" UTC)
endif()
file(READ ${TANDREL_DESKTOP_SRC}/${TANDREL_DESKTOP_ID}.metainfo.xml TANDREL_METAINFO)
string(REPLACE "</component>"
  "  <releases>\n    <release version=\"${PROJECT_VERSION}\" date=\"${TANDREL_RELEASE_DATE}\"/>\n  </releases>\n</component>"
  TANDREL_METAINFO "${TANDREL_METAINFO}")
set(TANDREL_METAINFO_OUT ${CMAKE_BINARY_DIR}/desktop/${TANDREL_DESKTOP_ID}.metainfo.xml)
file(CONFIGURE OUTPUT ${TANDREL_METAINFO_OUT} CONTENT "${TANDREL_METAINFO}" @ONLY)
install(FILES ${TANDREL_METAINFO_OUT} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/apps/web-spa/public/logo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${TANDREL_DESKTOP_ID}.svg)
foreach(size 16 24 32 48 64 128 256 512)
  install(FILES ${TANDREL_DESKTOP_SRC}/icons/${size}x${size}/${TANDREL_DESKTOP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# The caches, not when staging into DESTDIR (a package's own scripts do it).
install(CODE "
  set(TANDREL_DATADIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}\")
  if(IS_ABSOLUTE \"${CMAKE_INSTALL_DATADIR}\")
    set(TANDREL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  endif()
  include(\"${TANDREL_DESKTOP_SRC}/caches.cmake\")
")
