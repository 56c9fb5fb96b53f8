# QIR.dll: the engine cross-built for 32-bit Windows on the system's own
# interfaces (cmake/build-windows.sh drives this). On _WIN32 the platform
# headers put the system headers behind the same includes, so nothing of
# platform/*/linux is compiled here; platform/*/windows holds what Windows
# itself needs of the library.

# Exports under a decorated name only, as FUNCTION=NAME; every other export
# keeps its own name.
set(QIR_DECORATED_EXPORTS "qirSetFlo=?qirSetFlo@@YAXPBDH@Z")

set(QIR_WINDOWS_DEPS "" CACHE PATH "Prefix of the Windows builds of libpng, libogg and libvorbis")
if(QIR_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${QIR_WINDOWS_DEPS})
endif()

# Static archives only, so that the DLL needs no DLL of its dependencies.
find_path(QIR_PNG_INCLUDE_DIR png.h REQUIRED)
find_path(QIR_VORBIS_INCLUDE_DIR vorbis/vorbisfile.h REQUIRED)
set(QIR_DEP_LIBS)
foreach(lib vorbisfile vorbis ogg png16 z)
  find_library(QIR_LIB_${lib} NAMES lib${lib}.a REQUIRED)
  list(APPEND QIR_DEP_LIBS ${QIR_LIB_${lib}})
endforeach()

# ---- The export table --------------------------------------------------
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/host/qir.h)
file(READ ${CMAKE_SOURCE_DIR}/host/qir.h QIR_HEADER)
string(REGEX MATCHALL "\nQIR_API [^(]*\\(" QIR_EXPORT_DECLS "${QIR_HEADER}")
set(QIR_EXPORTS)
foreach(decl ${QIR_EXPORT_DECLS})
  string(REGEX REPLACE ".*[ *]([A-Za-z_][A-Za-z0-9_]*)\\($" "\\1" name "${decl}")
  list(APPEND QIR_EXPORTS ${name})
endforeach()
if(NOT QIR_EXPORTS)
  message(FATAL_ERROR "host/qir.h declares no QIR_API function")
endif()

set(QIR_DEF_TEXT "LIBRARY QIR.dll\nEXPORTS\n")
set(QIR_EXPECTED_EXPORTS)
foreach(name ${QIR_EXPORTS})
  set(exported ${name})
  foreach(pair ${QIR_DECORATED_EXPORTS})
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 function)
    if(function STREQUAL name)
      list(GET pair 1 exported)
    endif()
  endforeach()
  if(exported STREQUAL name)
    string(APPEND QIR_DEF_TEXT "  ${name}\n")
  else()
    string(APPEND QIR_DEF_TEXT "  \"${exported}\" = ${name}\n")
  endif()
  list(APPEND QIR_EXPECTED_EXPORTS ${exported})
endforeach()
string(REPLACE ";" "\n" QIR_EXPECTED_TEXT "${QIR_EXPECTED_EXPORTS}")
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/qir.def CONTENT "${QIR_DEF_TEXT}")
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/qir-exports.txt CONTENT "${QIR_EXPECTED_TEXT}\n")

# ---- The library --------------------------------------------------------
file(GLOB QIR_ENGINE_SOURCES CONFIGURE_DEPENDS
  file/*.cpp script/*.cpp graphics/*.cpp sound/*.cpp host/*.cpp)
file(GLOB QIR_PLATFORM_SOURCES CONFIGURE_DEPENDS platform/*/windows/*.cpp)

add_library(qirplatform_windows OBJECT ${QIR_PLATFORM_SOURCES})
target_include_directories(qirplatform_windows PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(qirplatform_windows PRIVATE ${QIR_WARNINGS})

add_library(QIR SHARED ${QIR_ENGINE_SOURCES} $<TARGET_OBJECTS:qirplatform_windows> ${CMAKE_BINARY_DIR}/qir.def)
set_target_properties(QIR PROPERTIES
  PREFIX "" OUTPUT_NAME QIR
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_include_directories(QIR PRIVATE ${CMAKE_SOURCE_DIR} ${QIR_PNG_INCLUDE_DIR} ${QIR_VORBIS_INCLUDE_DIR})
target_compile_definitions(QIR PRIVATE QIR_BUILD_DLL)
target_compile_options(QIR PRIVATE ${QIR_WARNINGS} ${QIR_TEXT_FLAGS})
# -static takes libgcc, libstdc++ and winpthread from their archives: the DLL
# imports system DLLs only.
target_link_options(QIR PRIVATE -static -static-libgcc -static-libstdc++)
target_link_libraries(QIR PRIVATE ${QIR_DEP_LIBS}
  d3d9 d3dx9_43 dsound dxguid strmiids ole32 oleaut32 winmm shlwapi gdi32 user32)

# Every platform interface header compiles on its own against the system's
# headers too.
file(GLOB QIR_PLATFORM_HEADERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/*.h)
set(QIR_HEADER_UNITS)
foreach(header ${QIR_PLATFORM_HEADERS})
  get_filename_component(name ${header} NAME_WE)
  set(unit ${CMAKE_BINARY_DIR}/platform-headers/${name}.cpp)
  file(GENERATE OUTPUT ${unit} CONTENT "#include \"platform/${name}.h\"\n")
  list(APPEND QIR_HEADER_UNITS ${unit})
endforeach()
add_library(qir_platform_headers OBJECT ${QIR_HEADER_UNITS})
target_include_directories(qir_platform_headers PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(qir_platform_headers PRIVATE ${QIR_WARNINGS})

# Part of every build: fails when an export is missing or unexpected, or when
# the DLL imports anything but system DLLs.
add_custom_target(check_exports ALL
  COMMAND ${CMAKE_COMMAND} -E env OBJDUMP=${CMAKE_OBJDUMP}
          ${CMAKE_SOURCE_DIR}/cmake/check-exports.sh $<TARGET_FILE:QIR>
          ${CMAKE_BINARY_DIR}/qir-exports.txt
  COMMENT "Checking the export and import tables of QIR.dll"
  VERBATIM)
add_dependencies(check_exports QIR)

# qir-play.exe beside the DLL, and the Wine smoke run's host.
add_subdirectory(player/windows)
add_subdirectory(tests/wine/host)
