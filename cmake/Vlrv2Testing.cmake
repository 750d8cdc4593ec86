# One test executable per unit, registered with CTest. GUI tests run on Qt's
# offscreen platform so that no display is needed.
function(vlrv2_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main ${T_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VLRV2_SOURCE_DIR=${PROJECT_SOURCE_DIR};VLRV2_BINARY_DIR=${PROJECT_BINARY_DIR};${VLRV2_SANITIZER_ENV};${T_ENV}")
endfunction()
