# Helpers shared by every folder's CMakeLists.
#
# A folder's sources are the .cpp files directly in it: one plain glob per folder, one library
# per folder. Qt code lives in folders of its own: controls/ (the visual controls) and the qt/
# subfolder of a folder with windows (src/qt/, update/qt/, updatehelper/qt/). Every other folder
# is Qt-free, and a Qt include found there stops the configure with a message saying where the
# file belongs. A header and its source share one name and one folder.

# The sources of one folder (absolute paths), and its headers (so that moc sees them).
function(tessaro_folder_sources out_sources out_headers dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
  set(${out_sources} ${sources} PARENT_SCOPE)
  set(${out_headers} ${headers} PARENT_SCOPE)
endfunction()

# Stops the configure when a source of a Qt-free folder includes Qt.
function(tessaro_check_qt_free dir)
  foreach(f ${ARGN})
    file(STRINGS ${f} qt_includes REGEX "^[ \t]*#[ \t]*include[ \t]*<Q")
    if(qt_includes)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${f})
      file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${dir})
      message(FATAL_ERROR "${rel} includes Qt, but ${folder}/ is Qt-free: "
                          "Qt sources belong in ${folder}/qt/ (or controls/).")
    endif()
  endforeach()
endfunction()

# tessaro_default(var value...): var takes the value where the caller's arguments left it empty.
macro(tessaro_default var)
  if(NOT ${var})
    set(${var} ${ARGN})
  endif()
endmacro()

# tessaro_library(name [QT] [DIR dir] [EXCLUDE file...] [LIBS lib...])
# A static library of every source of one folder (the current one unless DIR is given); an
# interface library while the folder has none. QT runs moc and rcc on it and links Qt Widgets;
# without QT the folder must be Qt-free. EXCLUDE names files of the folder that are programs of
# their own (their main), not part of the library.
function(tessaro_library name)
  cmake_parse_arguments(L "QT" "DIR" "EXCLUDE;LIBS" ${ARGN})
  tessaro_default(L_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  tessaro_folder_sources(sources headers ${L_DIR})
  foreach(x ${L_EXCLUDE})
    list(REMOVE_ITEM sources ${L_DIR}/${x})
  endforeach()
  set(libs ${L_LIBS})
  if(L_QT)
    list(APPEND libs Qt6::Widgets)
  else()
    tessaro_check_qt_free(${L_DIR} ${sources})
  endif()
  if(sources)
    add_library(${name} STATIC ${sources} ${headers})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${libs})
    if(L_QT)
      set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${libs})
  endif()
endfunction()

# tessaro_test(NAME name LABEL unit|peer|gui SOURCES ... LIBS ...)
# One GoogleTest program; every test case becomes a ctest test with the label.
function(tessaro_test)
  cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/tests/fixtures/TestEnvironment.cpp)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${T_LABEL})
  if(T_LABEL STREQUAL "unit")
    set_property(GLOBAL APPEND PROPERTY TESSARO_UNIT_TEST_PROGRAMS ${T_NAME})
  endif()
endfunction()

# The tests of one folder: `*_test.cpp` are unit tests, `*_peertest.cpp` need a real outside
# program (plink, pageant, sshd, an HTTP server), `*_guitest.cpp` run Qt offscreen.
# One program per kind, named after the folder. Unit and peer tests link LIBS, which must be
# Qt-free; gui tests link GUI_LIBS (LIBS when not given) and Qt. A folder whose peer tests drive
# windows gives PEER_LIBS.
function(tessaro_folder_tests folder)
  cmake_parse_arguments(F "" "" "LIBS;PEER_LIBS;GUI_LIBS" ${ARGN})
  tessaro_default(F_PEER_LIBS ${F_LIBS})
  tessaro_default(F_GUI_LIBS ${F_LIBS})
  foreach(kind unit peer gui)
    if(kind STREQUAL "unit")
      set(pattern "*_test.cpp")
      set(libs ${F_LIBS})
    elseif(kind STREQUAL "peer")
      set(pattern "*_peertest.cpp")
      set(libs ${F_PEER_LIBS})
    else()
      set(pattern "*_guitest.cpp")
      set(libs ${F_GUI_LIBS})
    endif()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
    if(sources)
      tessaro_test(NAME ${folder}_${kind}_tests LABEL ${kind} SOURCES ${sources} LIBS ${libs})
      if(kind STREQUAL "gui")
        set_property(TARGET ${folder}_${kind}_tests APPEND PROPERTY COMPILE_DEFINITIONS TESSARO_GUI_TEST)
        # The QApplication of every gui test program (offscreen unless QT_QPA_PLATFORM says otherwise).
        target_sources(${folder}_${kind}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/fixtures/gui/QtTestEnvironment.cpp)
        target_link_libraries(${folder}_${kind}_tests PRIVATE Qt6::Widgets)
        set_target_properties(${folder}_${kind}_tests PROPERTIES AUTOMOC ON)
      endif()
    endif()
  endforeach()
endfunction()
