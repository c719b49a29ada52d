# Configures the project in a scratch build folder with BUILD_TESTING=OFF, as
# if GoogleTest and Google Benchmark were not installed, then once more: the
# programs must need neither, no test may be left in that build, and the font
# source is written by the first configuration, with a note on the glyphs the
# font lacks, and left alone, without a word from the converter, by the second.
# Run as: cmake -DSOURCE=dir -DSCRATCH=dir -DGENERATOR=name -DCXX=compiler
#               -DCTEST=ctest -DFONT=console-font -P configure_test.cmake
set(font_source ${SCRATCH}/generated/font8x8.cpp)
set(problems "")
file(REMOVE_RECURSE ${SCRATCH})
foreach(round first second)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${SCRATCH} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
            -DQDL55_CONSOLE_FONT=${FONT} -DBUILD_TESTING=OFF
            -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
    RESULT_VARIABLE configured OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT configured EQUAL 0)
    list(APPEND problems "the ${round} configuration without GoogleTest and Google Benchmark failed:\n${output}")
    break()
  endif()
  if(NOT EXISTS ${font_source})
    list(APPEND problems "the ${round} configuration left no ${font_source}")
    break()
  endif()
  # A mark the converter would write over: the second round must keep it.
  set(mark "// left by the first configuration\n")
  if(round STREQUAL "first")
    file(APPEND ${font_source} "${mark}")
    # The glyphs the font lacks are a fact about it, told as a note.
    if(output MATCHES "font_convert: warning" OR NOT output MATCHES "font_convert: note: [^\n]* lacks")
      list(APPEND problems "the first configuration did not tell the missing glyphs in one note:\n${output}")
    endif()
  elseif(output MATCHES "font_convert")
    list(APPEND problems "configuring again ran the font converter:\n${output}")
  else()
    file(READ ${font_source} text)
    string(FIND "${text}" "${mark}" at)
    if(at EQUAL -1)
      list(APPEND problems "configuring again wrote ${font_source} again")
    endif()
  endif()
endforeach()
if(NOT problems)
  execute_process(COMMAND ${CTEST} --test-dir ${SCRATCH} -N OUTPUT_VARIABLE listed ERROR_VARIABLE listed)
  if(NOT listed MATCHES "Total Tests: 0")
    list(APPEND problems "BUILD_TESTING=OFF still defines tests:\n${listed}")
  endif()
endif()
file(REMOVE_RECURSE ${SCRATCH})

if(problems)
  list(JOIN problems "\n" shown)
  message(FATAL_ERROR "${shown}")
endif()
