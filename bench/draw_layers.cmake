# The comparison composites the same scene with pixman.
pkg_check_modules(QIR_BENCH_PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
target_link_libraries(bench_draw_layers PRIVATE PkgConfig::QIR_BENCH_PIXMAN)
