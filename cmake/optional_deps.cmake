# Libraries beyond the base set, linked into the core.
#
# date/tz: local civil time in the machine's zone, read from the system
# zoneinfo (the Debian build is configured with USE_OS_TZDB).
find_package(date CONFIG REQUIRED)
# ICU: Unicode case mapping and character properties.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
target_link_libraries(tandrel_core PUBLIC date::date-tz PkgConfig::ICU)
