# Compiler warnings and sanitizers shared by every target of the project.
add_library(tazu_warnings INTERFACE)
target_compile_options(tazu_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Woverloaded-virtual -Wconversion -Wsign-conversion -Wimplicit-fallthrough
  $<$<BOOL:${TAZU_WERROR}>:-Werror>)

if(TAZU_SANITIZE)
  string(REPLACE "," ";" _tazu_san_list "${TAZU_SANITIZE}")
  add_compile_options(-fsanitize=${TAZU_SANITIZE} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${TAZU_SANITIZE})
  # The sanitizers' instrumentation makes g++ 12 report uninitialised uses inside libstdc++ that
  # are not there (std::regex, std::function); the plain build keeps the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
  if("undefined" IN_LIST _tazu_san_list)
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# The cap on the snapshot text the loader reads (platform/foundation/text_file.h explains the default).
set(TAZU_MAX_SNAPSHOT_BYTES 65536 CACHE STRING "Longest snapshot text the widgets read, in bytes")
add_compile_definitions(TAZU_MAX_SNAPSHOT_BYTES=${TAZU_MAX_SNAPSHOT_BYTES})

# tazu_library(NAME SOURCES... DEPS ...): one static library per subsystem folder.
# Includes are full paths from src/ ("calendar/calendar.h").
function(tazu_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SOURCES)  # a subsystem whose sources are still all headers
    set(ARG_SOURCES ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${ARG_SOURCES} "")
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  # The program's drawing and preview modules (app/) link these libraries too: position
  # independent, exporting nothing, and with their few thread-local variables (under 200 bytes)
  # in the static TLS that dlopen sets aside rather than in TLS allocated on first use, which the
  # leak checker of GCC 12 misreads on glibc 2.36 and then crashes at exit.
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${name} PRIVATE -ftls-model=initial-exec)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE tazu_warnings)
endfunction()
