# Helpers shared by every folder's CMakeLists.

# Sources of a folder: plain core files, and Qt files (windows `_frm*`, anything under a `qt` name).
function(tessaro_sources out_core out_qt dir)
  file(GLOB all CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(core)
  set(qt)
  foreach(f ${all})
    get_filename_component(n ${f} NAME)
    if(n MATCHES "^_frm" OR n MATCHES "Qt" OR n STREQUAL "main.cpp")
      list(APPEND qt ${f})
    else()
      list(APPEND core ${f})
    endif()
  endforeach()
  set(${out_core} ${core} PARENT_SCOPE)
  set(${out_qt} ${qt} PARENT_SCOPE)
endfunction()

# tessaro_test(NAME name LABEL unit|peer|gui SOURCES ... LIBS ...)
# One GoogleTest program; every test case becomes a ctest test with the label.
function(tessaro_test)
  cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${T_LABEL}
               ENVIRONMENT "TESSARO_PROGRAM_DIR=${TESSARO_PROGRAM_DIR};TESSARO_SOURCE_DIR=${CMAKE_SOURCE_DIR};TESSARO_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# A static library of a folder's core sources (an interface library while the folder is empty).
function(tessaro_core_library name dir)
  cmake_parse_arguments(L "" "" "LIBS" ${ARGN})
  tessaro_sources(core qt ${dir})
  if(core)
    add_library(${name} STATIC ${core})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${dir})
    target_link_libraries(${name} PUBLIC ${L_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR} ${dir})
    target_link_libraries(${name} INTERFACE ${L_LIBS})
  endif()
endfunction()

# A static library of a folder's Qt sources (windows and controls).
function(tessaro_qt_library name dir)
  cmake_parse_arguments(L "" "" "LIBS" ${ARGN})
  tessaro_sources(core qt ${dir})
  list(FILTER qt EXCLUDE REGEX "/main\\.cpp$")
  if(qt)
    add_library(${name} STATIC ${qt})
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${dir})
    target_link_libraries(${name} PUBLIC ${L_LIBS} Qt6::Widgets)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR} ${dir})
    target_link_libraries(${name} INTERFACE ${L_LIBS} Qt6::Widgets)
  endif()
endfunction()
