# Third-party packages, all from Debian 12 (see scripts/setup for the package names).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(simdjson REQUIRED)
find_package(CLI11 REQUIRED)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
# Pango is opened at run time, from its library folder, by the text layer that needs it; the
# tests and benchmarks that call it themselves link it.
pkg_check_modules(PANGO REQUIRED IMPORTED_TARGET pangocairo pangoft2 pango harfbuzz fribidi fontconfig)
pkg_get_variable(PANGO_LIBDIR pangocairo libdir)
# What the text layer links: shaping, bidi classes, font lookup, and GLib's Unicode tables.
pkg_check_modules(TEXT REQUIRED IMPORTED_TARGET harfbuzz fribidi fontconfig freetype2 glib-2.0)
if(TAZU_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(TAZU_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
  find_package(nlohmann_json REQUIRED)
endif()
