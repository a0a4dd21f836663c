# Shared build rules. Every folder below src/, tests/, bench/, fuzz/ and tools/
# that holds a CMakeLists.txt is picked up by itself, so adding a subsystem
# never means editing a shared list.

add_library(glowmark_warnings INTERFACE)
# Designated initialisers leave defaulted members out on purpose.
target_compile_options(glowmark_warnings INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
target_compile_definitions(glowmark_warnings INTERFACE QT_NO_KEYWORDS)

if(GLOWMARK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize=vptr)
  add_link_options(-fsanitize=address,undefined)
endif()
if(GLOWMARK_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# OpenCV's per-module Debian packages ship no CMake or pkg-config files.
find_library(OPENCV_CORE_LIB opencv_core REQUIRED)
find_library(OPENCV_IMGPROC_LIB opencv_imgproc REQUIRED)
find_library(OPENCV_OBJDETECT_LIB opencv_objdetect REQUIRED)
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
add_library(glowmark_opencv INTERFACE)
target_include_directories(glowmark_opencv SYSTEM INTERFACE ${OPENCV_INCLUDE_DIR})
target_link_libraries(glowmark_opencv INTERFACE "$<IF:$<BOOL:$<TARGET_PROPERTY:GLOWMARK_LAZY_LIBRARIES>>,\
glowmark_lazy_libraries,${OPENCV_OBJDETECT_LIB};${OPENCV_IMGPROC_LIB};${OPENCV_CORE_LIB}>")

# Adds every direct subfolder of the current folder that has a CMakeLists.txt,
# in name order (platform layers first where a folder asks for it).
function(glowmark_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# glowmark_library(<name> [DEPS ...]): a static library from every source in the
# folder (recursively). Include paths are rooted at src/, so code includes
# "scene/Scene.h", "platform/layers/Layer.h" and so on.
function(glowmark_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE glowmark_warnings)
  set_property(GLOBAL APPEND PROPERTY GLOWMARK_LIBRARIES ${name})
endfunction()

# glowmark_test(<name> [DEPS ...] [SERIAL] [FLAT]): one GoogleTest executable from the
# folder's sources (with FLAT, not those of its subfolders, which build their own);
# each test case becomes a CTest test, run headless.
function(glowmark_test name)
  cmake_parse_arguments(ARG "SERIAL;FLAT" "" "DEPS" ${ARGN})
  if(ARG_FLAT)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} glowmark_test_support glowmark_warnings)
  # One variable only: the discovered tests take their properties as one flat
  # list, which would split several. The test main finds the resources itself.
  set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(ARG_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ${props})
endfunction()

# glowmark_bench(<name> <source> [DEPS ...]): a Google Benchmark program.
function(glowmark_bench name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark glowmark_warnings)
  set_property(GLOBAL APPEND PROPERTY GLOWMARK_BENCHES ${name})
endfunction()

# glowmark_fuzz(<name> <source> [DEPS ...]): a libFuzzer target; CI runs each briefly.
function(glowmark_fuzz name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} glowmark_warnings)
  set_property(GLOBAL APPEND PROPERTY GLOWMARK_FUZZERS ${name})
endfunction()
