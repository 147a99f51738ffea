# Shared build settings and small helpers for both trees.

set(MIPO_WARNINGS -Wall -Wextra)

if(CMAKE_CROSSCOMPILING OR WIN32)
  # Windows programs depend on system DLLs only.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                          _WIN32_WINNT=0x0601)
else()
  option(MIPO_SANITIZE "Build the native tree with ASan and UBSan" ON)
  if(MIPO_SANITIZE)
    # memcmp and memcpy stay calls, so that the address checker sees every
    # byte they read: inlined at -O2 they escape it.
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-builtin-memcmp -fno-builtin-memcpy)
    add_link_options(-fsanitize=address,undefined)
  endif()
endif()
add_compile_options(${MIPO_WARNINGS})

# mipo_seam(<library> <sources>...): one implementation of a seam of the
# music player (the MIDI output device, the music clock and its timer) as a
# library of its own. A program that plays music links exactly one library
# per seam, directly: they are object libraries, so that a second one is a
# link error (the same definitions twice), never a choice by link order.
function(mipo_seam name)
  add_library(${name} OBJECT ${ARGN})
  target_link_libraries(${name} PUBLIC mipo_platform)
endfunction()

# Native build tools (darpack, the music compiler) come from the native tree;
# the Windows tree is told where they are.
set(MIPO_TOOLS_DIR "" CACHE PATH "Folder holding the native build tools")
function(mipo_tool var name)
  if(TARGET ${name})
    set(${var} $<TARGET_FILE:${name}> PARENT_SCOPE)
  elseif(MIPO_TOOLS_DIR)
    set(${var} ${MIPO_TOOLS_DIR}/${name} PARENT_SCOPE)
  else()
    message(FATAL_ERROR "native tool ${name} needed: set MIPO_TOOLS_DIR")
  endif()
endfunction()

# mipo_add_test_folder(<dir> <kind> LIBS ...): one gtest program per folder of
# tests (every *.cpp and, on Windows, *.rc in it), registered with CTest.
function(mipo_add_test_folder dir kind)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  get_filename_component(name ${dir} NAME)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(WIN32)
    file(GLOB rcs CONFIGURE_DEPENDS ${dir}/*.rc)
    list(APPEND srcs ${rcs})
  endif()
  if(NOT srcs)
    return()
  endif()
  set(exe ${kind}_${name}_tests)
  add_executable(${exe} ${srcs})
  target_link_libraries(${exe} PRIVATE ${A_LIBS} GTest::gtest_main GTest::gmock)
  target_include_directories(${exe} PRIVATE ${dir} ${CMAKE_SOURCE_DIR}/tests/support)
  if(WIN32)
    # One CTest entry per program: discovering the cases would start Wine
    # once per case at build time.
    add_test(NAME ${exe} COMMAND ${exe} --gtest_color=no)
    set_tests_properties(${exe} PROPERTIES
      TIMEOUT 600 ENVIRONMENT "MIPO_BUILD_DIR=${CMAKE_BINARY_DIR}")
  else()
    include(GoogleTest)
    gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "MIPO_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  endif()
  set(MIPO_LAST_TEST_EXE ${exe} PARENT_SCOPE)
endfunction()

# Native programs that the Windows tree runs at build time go to one folder,
# which the Windows tree knows as MIPO_TOOLS_DIR.
function(mipo_native_tool target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()

# mipo_saver_variant(<target> [MIDI_OUT <library>] <sources>...): MipoSV3.scr
# built once more, from the saver's own sources, libraries and resources
# (taken from the MipoSV3 target, so that the two cannot drift apart) plus
# <sources>, and with MIDI_OUT in place of the saver's MIDI device. Measuring
# and test builds; the shipped saver has none of their additions.
function(mipo_saver_variant target)
  cmake_parse_arguments(A "" "MIDI_OUT" "" ${ARGN})
  get_target_property(saver_sources MipoSV3 SOURCES)
  get_target_property(saver_dir MipoSV3 SOURCE_DIR)
  set(sources)
  foreach(source ${saver_sources})
    if(IS_ABSOLUTE ${source})
      list(APPEND sources ${source})
    else()
      list(APPEND sources ${saver_dir}/${source})
    endif()
  endforeach()
  add_executable(${target} WIN32 ${sources} ${A_UNPARSED_ARGUMENTS})
  foreach(property LINK_LIBRARIES INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
    get_target_property(value MipoSV3 ${property})
    if(property STREQUAL LINK_LIBRARIES AND A_MIDI_OUT)
      list(TRANSFORM value REPLACE "^mipo_midi_out_winmm$" ${A_MIDI_OUT})
    endif()
    if(value)
      set_property(TARGET ${target} PROPERTY ${property} ${value})
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES SUFFIX .scr)
endfunction()
