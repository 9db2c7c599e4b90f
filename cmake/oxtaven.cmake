# oxtaven_module(<name> SOURCES ... [LIBS ...]) defines the static library oxtaven_<name>.
function(oxtaven_module name)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  add_library(oxtaven_${name} STATIC ${M_SOURCES})
  target_include_directories(oxtaven_${name} PUBLIC ${OXTAVEN_SRC})
  target_link_libraries(oxtaven_${name} PUBLIC ${M_LIBS})
  if(OXTAVEN_TEST_HOOKS)
    target_compile_definitions(oxtaven_${name} PUBLIC OXTAVEN_TEST_HOOKS=1)
  endif()
endfunction()

# The HOME every test starts with (see oxtaven_test).
set(OXTAVEN_TEST_HOME ${CMAKE_BINARY_DIR}/test-home)
file(MAKE_DIRECTORY ${OXTAVEN_TEST_HOME})

# oxtaven_test(<name> SOURCES ... [LIBS ...] [COST <n>] [TIMEOUT <s>]) defines one GoogleTest
# executable registered with CTest. COST marks an executable whose tests take tens of seconds: CTest
# starts the costliest entries first, so that they run beside the short ones instead of trailing
# alone at the end of a parallel run (a fresh build has no timings of its own to order by).
# TIMEOUT is each test's limit in seconds (300 by default).
function(oxtaven_test name)
  cmake_parse_arguments(T "" "COST;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT DEFINED T_COST)
    set(T_COST 0)
  endif()
  if(NOT DEFINED T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${oxtaven_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    OXTAVEN_TEST_FIXTURES="${oxtaven_SOURCE_DIR}/tests/fixtures"
    OXTAVEN_TEST_BINARY_DIR="${oxtaven_BINARY_DIR}")
  # HOME is an empty folder of the build: the real Codex CLI runs the user's shell to learn its
  # environment, and a test that kills Codex's descendants would otherwise kill whatever the
  # machine's shell start-up files run (a tool's background rehash, say) midway, leaving its locks
  # behind for every later shell. Tests that need a home of their own set HOME themselves.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${T_TIMEOUT} COST ${T_COST}
    ENVIRONMENT_MODIFICATION ${OXTAVEN_NODE_TEST_ENV} ENVIRONMENT HOME=${OXTAVEN_TEST_HOME})
endfunction()

# oxtaven_runs(<target> <program>...): the target's tests start these programs of the build. Only
# its link waits for them, so that its sources compile while the programs are still being built
# (a target-level dependency would hold every compile back until the programs are linked).
function(oxtaven_runs target)
  foreach(program IN LISTS ARGN)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${program}>)
  endforeach()
endfunction()
