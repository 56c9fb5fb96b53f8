# Movies are demultiplexed, decoded, scaled and resampled by FFmpeg.
pkg_check_modules(QIR_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libswresample libavutil)
target_link_libraries(qirplatform PRIVATE PkgConfig::QIR_FFMPEG)
