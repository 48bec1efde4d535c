# The desktop program: the GTK 3 / WebKitGTK 4.1 shell around the core,
# with the web interface's build output embedded Brotli-compressed.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(LIBNOTIFY REQUIRED IMPORTED_TARGET libnotify)
pkg_check_modules(KEYBINDER REQUIRED IMPORTED_TARGET keybinder-3.0)
# Xlib itself: the shortcut asks the X server where the keyboard focus is.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)

# The asset generator runs on the build machine.
add_executable(tandrel-embed-assets ${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp)
target_link_libraries(tandrel-embed-assets PRIVATE PkgConfig::BROTLI)

set(TANDREL_WEB_DIST ${CMAKE_SOURCE_DIR}/apps/web-spa/dist)
# Re-checked at every build, so a web build made after configuring is picked up.
file(GLOB_RECURSE TANDREL_WEB_DIST_FILES CONFIGURE_DEPENDS ${TANDREL_WEB_DIST}/*)
set(TANDREL_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
set(TANDREL_ASSETS_BIN ${CMAKE_BINARY_DIR}/generated/embedded_assets.bin)
add_custom_command(
  OUTPUT ${TANDREL_ASSETS_CPP} ${TANDREL_ASSETS_BIN}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND tandrel-embed-assets ${TANDREL_WEB_DIST} ${TANDREL_ASSETS_CPP} ${TANDREL_ASSETS_BIN}
  DEPENDS tandrel-embed-assets ${TANDREL_WEB_DIST_FILES}
  COMMENT "Embedding the web interface"
  VERBATIM)

file(GLOB TANDREL_SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/*.cpp)
add_executable(tandrel ${CMAKE_SOURCE_DIR}/src/main.cpp ${TANDREL_SHELL_SOURCES} ${TANDREL_ASSETS_CPP})
# Compiled alone in batched builds: a new page recompiles only it.
set_source_files_properties(${TANDREL_ASSETS_CPP} PROPERTIES OBJECT_DEPENDS ${TANDREL_ASSETS_BIN}
  SKIP_UNITY_BUILD_INCLUSION ON)
target_link_libraries(tandrel PRIVATE ${TANDREL_CORE_LINK}
  PkgConfig::GTK3 PkgConfig::WEBKITGTK PkgConfig::APPINDICATOR PkgConfig::LIBNOTIFY PkgConfig::KEYBINDER PkgConfig::X11)
