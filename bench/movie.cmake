# The movie benchmark encodes its movie with the tests' fixture writer.
target_link_libraries(bench_movie PRIVATE qir_test_support)
