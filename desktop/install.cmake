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
install(FILES ${TANDREL_DESKTOP_SRC}/${TANDREL_DESKTOP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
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
