# Fonts: fontconfig maps a LOGFONTA to a font file, FreeType renders its glyphs.
pkg_check_modules(QIR_FONTS REQUIRED IMPORTED_TARGET freetype2 fontconfig)
target_link_libraries(qirplatform PRIVATE PkgConfig::QIR_FONTS)
