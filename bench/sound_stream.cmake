# The stream benchmark encodes its Ogg Vorbis stream with the test fixtures.
target_link_libraries(bench_sound_stream PRIVATE qir_test_support)
