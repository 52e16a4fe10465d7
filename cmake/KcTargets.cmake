# Helpers every folder uses to declare its library and tests.
#
# kc_library(NAME <name> SOURCES ... [DEPS ...] [WIN_ONLY])
#   A static library of our own code with the project's warnings. WIN_ONLY libraries
#   (platform code) are skipped in the native build.
#
# kc_test(NAME <name> SOURCES ... [DEPS ...] [WIN_ONLY] [WINDOWED] [TSAN])
#   A GoogleTest binary registered with ctest. Portable tests run in the Windows build
#   (under Wine) and in the native AddressSanitizer build; TSAN tests also run in the
#   ThreadSanitizer build, which builds nothing else. WINDOWED tests need a display
#   (ctest runs under Xvfb). WIN_ONLY tests run only under Wine.

set(KC_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
    -Woverloaded-virtual -Wimplicit-fallthrough)
if(KC_WERROR)
  list(APPEND KC_WARNINGS -Werror)
endif()

function(kc_warnings target)
  target_compile_options(${target} PRIVATE ${KC_WARNINGS})
endfunction()

# kc_folder_library(NAME <name> [DEPS ...] [WIN_ONLY] [SOURCES extra...])
#   The library of one folder: every .cpp directly in it, plus any extra (generated) sources.
#   A folder without sources yet becomes a header-only (interface) library.
function(kc_library)
  cmake_parse_arguments(A "WIN_ONLY" "NAME" "SOURCES;DEPS" ${ARGN})
  if(A_WIN_ONLY AND NOT KC_WIN)
    return()
  endif()
  if(A_SOURCES)
    add_library(${A_NAME} STATIC ${A_SOURCES})
    target_include_directories(${A_NAME} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${A_NAME} PUBLIC ${A_DEPS} Threads::Threads)
    kc_warnings(${A_NAME})
  else()
    add_library(${A_NAME} INTERFACE)
    target_include_directories(${A_NAME} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${A_NAME} INTERFACE ${A_DEPS} Threads::Threads)
  endif()
endfunction()

function(kc_folder_library)
  cmake_parse_arguments(A "WIN_ONLY" "NAME" "SOURCES;DEPS" ${ARGN})
  file(GLOB own CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(SORT own)
  set(win "")
  if(A_WIN_ONLY)
    set(win WIN_ONLY)
  endif()
  kc_library(NAME ${A_NAME} SOURCES ${own} ${A_SOURCES} DEPS ${A_DEPS} ${win})
endfunction()

function(kc_test)
  cmake_parse_arguments(A "WIN_ONLY;WINDOWED;TSAN" "NAME;TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(A_WIN_ONLY AND NOT KC_WIN)
    return()
  endif()
  if(KC_SANITIZE STREQUAL "thread" AND NOT A_TSAN)
    return()
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  target_include_directories(${A_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests
                             ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main Threads::Threads)
  kc_warnings(${A_NAME})
  add_test(NAME ${A_NAME} COMMAND ${A_NAME})
  set(labels "")
  if(A_WINDOWED)
    list(APPEND labels windowed)
  endif()
  if(A_TSAN)
    list(APPEND labels tsan)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set_tests_properties(${A_NAME} PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS "${labels}"
                       ENVIRONMENT "KC_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
endfunction()
