# The comparison renders with FreeType directly, so this program links it too.
pkg_check_modules(QIR_BENCH_FONTS REQUIRED IMPORTED_TARGET freetype2 fontconfig)
target_link_libraries(bench_gdi_glyphs PRIVATE PkgConfig::QIR_BENCH_FONTS)
