# Refreshes the desktop's caches after an install (run at install time):
# the MIME-type cache of the desktop entries, and the hicolor icon cache
# where the theme folder already has an index or a cache (a user's own
# ~/.local/share/icons/hicolor has neither and needs none).  Nothing when
# staging into DESTDIR.  In: TANDREL_DATADIR.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
find_program(TANDREL_UPDATE_DESKTOP_DATABASE update-desktop-database)
if(TANDREL_UPDATE_DESKTOP_DATABASE)
  execute_process(COMMAND "${TANDREL_UPDATE_DESKTOP_DATABASE}" -q "${TANDREL_DATADIR}/applications"
                  RESULT_VARIABLE ignored)
endif()
set(hicolor "${TANDREL_DATADIR}/icons/hicolor")
find_program(TANDREL_UPDATE_ICON_CACHE gtk-update-icon-cache)
if(TANDREL_UPDATE_ICON_CACHE AND (EXISTS "${hicolor}/index.theme" OR EXISTS "${hicolor}/icon-theme.cache"))
  execute_process(COMMAND "${TANDREL_UPDATE_ICON_CACHE}" -q -t -f "${hicolor}" RESULT_VARIABLE ignored)
endif()
