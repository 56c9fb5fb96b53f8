add_dependencies(bench_demo_frame demo)
target_compile_definitions(bench_demo_frame PRIVATE QIR_DEMO_SCRIPT="${CMAKE_BINARY_DIR}/examples/demo/demo.qsc")
