# Fails when a C++ source of the project differs from what clang-format makes
# of it (the style is .clang-format's). Run as a CTest test:
#   cmake -DCLANG_FORMAT=<program> -DSOURCE_DIR=<project> -P CheckFormat.cmake
# The sources are every .cpp and .h that git tracks, outside the fuzzer's
# corpus. A copy without git is searched instead: its folders but the hidden
# ones (.deps holds fetched sources) and the build trees. Symbolic links are
# not followed: a Wine prefix in a build tree links to the whole file system.
cmake_minimum_required(VERSION 3.20)
set(_files)
find_program(_git git)
if(_git AND EXISTS ${SOURCE_DIR}/.git)
    execute_process(COMMAND ${_git} -C ${SOURCE_DIR} ls-files -- "*.cpp" "*.h"
                    OUTPUT_VARIABLE _tracked RESULT_VARIABLE _git_result)
    if(_git_result EQUAL 0)
        string(REPLACE "\n" ";" _tracked "${_tracked}")
        foreach(_file IN LISTS _tracked)
            if(_file AND EXISTS ${SOURCE_DIR}/${_file})
                list(APPEND _files ${SOURCE_DIR}/${_file})
            endif()
        endforeach()
    endif()
endif()
if(NOT _files)
    file(GLOB _folders LIST_DIRECTORIES true ${SOURCE_DIR}/*)
    foreach(_folder IN LISTS _folders)
        get_filename_component(_name ${_folder} NAME)
        if(NOT IS_DIRECTORY ${_folder} OR _name MATCHES "^\\." OR _name STREQUAL "build")
            continue()
        endif()
        file(GLOB_RECURSE _found LIST_DIRECTORIES false ${_folder}/*.cpp ${_folder}/*.h)
        list(APPEND _files ${_found})
    endforeach()
endif()
list(FILTER _files EXCLUDE REGEX "/fuzz/corpus/")
list(LENGTH _files _count)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${_files}
                RESULT_VARIABLE _result ERROR_VARIABLE _errors)
if(NOT _result EQUAL 0)
    message(FATAL_ERROR "${_errors}\nNot formatted: run clang-format -i on the files above.")
endif()
message(STATUS "${_count} files formatted")
