# Movies are demultiplexed, decoded, scaled and resampled by FFmpeg, whose
# libraries are loaded when the first movie opens (ffmpeg.cpp): the build
# takes their headers and their run-time names, and links none of them.
pkg_check_modules(QIR_FFMPEG REQUIRED libavformat libavcodec libswscale libswresample libavutil)
target_include_directories(qirplatform SYSTEM PRIVATE ${QIR_FFMPEG_INCLUDE_DIRS})
set(QIR_FFMPEG_SONAMES "")
foreach(lib avutil swresample swscale avcodec avformat)
  find_library(QIR_FFMPEG_${lib} NAMES ${lib} HINTS ${QIR_FFMPEG_LIBRARY_DIRS} REQUIRED)
  file(REAL_PATH "${QIR_FFMPEG_${lib}}" real)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p "${real}" OUTPUT_VARIABLE dynamic)
  if(NOT dynamic MATCHES "SONAME +([^\n ]+)")
    message(FATAL_ERROR "no run-time name in ${real}")
  endif()
  set(soname ${CMAKE_MATCH_1})
  string(APPEND QIR_FFMPEG_SONAMES "\"${soname}\",")
endforeach()
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/dshow/linux/ffmpeg.cpp PROPERTIES
  COMPILE_DEFINITIONS "QIR_FFMPEG_LIBRARIES=${QIR_FFMPEG_SONAMES}")
target_link_libraries(qirplatform PRIVATE ${CMAKE_DL_LIBS})
# A call to an FFmpeg function that ffmpeg.cpp does not forward fails the build.
target_link_options(qirplatform PRIVATE -Wl,--no-undefined)
