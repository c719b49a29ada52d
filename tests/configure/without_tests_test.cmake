# Configures the project with BUILD_TESTING=OFF in a scratch build folder, as
# if GoogleTest and Google Benchmark were not installed: the programs must not
# need either, and no test may be left in that build.
# Run as: cmake -DSOURCE=dir -DSCRATCH=dir -DGENERATOR=name -DCXX=compiler
#               -DCTEST=ctest -DFONT=console-font -P without_tests_test.cmake
file(REMOVE_RECURSE ${SCRATCH})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${SCRATCH} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
          -DQDL55_CONSOLE_FONT=${FONT} -DBUILD_TESTING=OFF
          -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
  RESULT_VARIABLE configured OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(configured EQUAL 0)
  execute_process(COMMAND ${CTEST} --test-dir ${SCRATCH} -N OUTPUT_VARIABLE listed ERROR_VARIABLE listed)
endif()
file(REMOVE_RECURSE ${SCRATCH})

if(NOT configured EQUAL 0)
  message(FATAL_ERROR "BUILD_TESTING=OFF without GoogleTest and Google Benchmark does not configure:\n${output}")
endif()
if(NOT listed MATCHES "Total Tests: 0")
  message(FATAL_ERROR "BUILD_TESTING=OFF still defines tests:\n${listed}")
endif()
