# Builds one include probe of tests/include_graph and checks that its header
# was found or was missing, as expected. Run as a CTest test:
#   cmake -DBUILD_DIR=<build> -DPROBE=<probe target> -DHEADER=<header>
#         -DEXPECTED=found|missing -P CheckIncludeGraph.cmake
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${PROBE}
                RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
string(REGEX REPLACE "([.+])" "\\\\\\1" _pattern "${HEADER}")
# gcc: "x.h: No such file or directory"; clang: "'x.h' file not found"
if(_output MATCHES "${_pattern}: No such file|'${_pattern}' file not found")
    set(_got missing)
elseif(_result EQUAL 0)
    set(_got found)
else()
    set(_got "a failed build")
endif()
if(NOT _got STREQUAL EXPECTED)
    message(FATAL_ERROR "${HEADER}: ${_got}, expected ${EXPECTED}\n${_output}")
endif()
message("${HEADER}: ${_got}, as expected")
