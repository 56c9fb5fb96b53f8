# The interpreter benchmark builds its script with the assembler.
target_link_libraries(bench_interpreter PRIVATE qasm_lib)
