# The comparison renders with FreeType directly, so this program links it too.
pkg_check_modules(QIR_BENCH_TEXT_FONTS REQUIRED IMPORTED_TARGET freetype2 fontconfig)
target_link_libraries(bench_text_flush PRIVATE PkgConfig::QIR_BENCH_TEXT_FONTS)
