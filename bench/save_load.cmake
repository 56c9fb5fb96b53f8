add_dependencies(bench_save_load demo)
target_compile_definitions(bench_save_load PRIVATE QIR_DEMO_SCRIPT="${CMAKE_BINARY_DIR}/examples/demo/demo.qsc")
