# Fails when a C++ source of the project differs from what clang-format makes
# of it (the style is .clang-format's). Run as a CTest test:
#   cmake -DCLANG_FORMAT=<program> -DSOURCE_DIR=<project> -P CheckFormat.cmake
# The sources are every .cpp and .h of the project's folders: not the hidden
# ones (.deps holds fetched sources), not a build tree inside the checkout,
# not the fuzzer's corpus.
file(GLOB _folders LIST_DIRECTORIES true ${SOURCE_DIR}/*)
file(GLOB _caches ${SOURCE_DIR}/*/CMakeCache.txt ${SOURCE_DIR}/*/*/CMakeCache.txt)
set(_builds)
foreach(_cache IN LISTS _caches)
    get_filename_component(_build ${_cache} DIRECTORY)
    list(APPEND _builds ${_build})
endforeach()
set(_files)
foreach(_folder IN LISTS _folders)
    get_filename_component(_name ${_folder} NAME)
    if(NOT IS_DIRECTORY ${_folder} OR _name MATCHES "^\\.")
        continue()
    endif()
    file(GLOB_RECURSE _found LIST_DIRECTORIES false ${_folder}/*.cpp ${_folder}/*.h)
    foreach(_build IN LISTS _builds)
        string(FIND "${_build}" "${_folder}/" _inside)
        if(_build STREQUAL _folder OR _inside EQUAL 0)
            list(FILTER _found EXCLUDE REGEX "^${_build}/")
        endif()
    endforeach()
    list(APPEND _files ${_found})
endforeach()
list(FILTER _files EXCLUDE REGEX "/fuzz/corpus/")
list(LENGTH _files _count)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${_files}
                RESULT_VARIABLE _result ERROR_VARIABLE _errors)
if(NOT _result EQUAL 0)
    message(FATAL_ERROR "${_errors}\nNot formatted: run clang-format -i on the files above.")
endif()
message(STATUS "${_count} files formatted")
