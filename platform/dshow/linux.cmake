# Movies are demultiplexed, decoded, scaled and resampled by FFmpeg, whose
# libraries are loaded when the first movie opens (ffmpeg.cpp): the build
# takes their headers and their run-time names, and links none of them.
pkg_check_modules(QIR_FFMPEG REQUIRED libavformat libavcodec libswscale libswresample libavutil)
target_include_directories(qirplatform SYSTEM PRIVATE ${QIR_FFMPEG_INCLUDE_DIRS})
set(QIR_FFMPEG_SONAMES "")
foreach(lib avutil swresample swscale avcodec avformat)
  qir_run_time_name(soname ${lib} ${QIR_FFMPEG_LIBRARY_DIRS})
  string(APPEND QIR_FFMPEG_SONAMES "\"${soname}\",")
endforeach()
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/dshow/linux/ffmpeg.cpp PROPERTIES
  COMPILE_DEFINITIONS "QIR_FFMPEG_LIBRARIES=${QIR_FFMPEG_SONAMES}")
target_link_libraries(qirplatform PRIVATE ${CMAKE_DL_LIBS})
# A call to an FFmpeg function that ffmpeg.cpp does not forward fails the build.
target_link_options(qirplatform PRIVATE -Wl,--no-undefined)
