# Fails when a C++ source of the project differs from what clang-format makes
# of it (the style is .clang-format's). Run as a CTest test:
#   cmake -DCLANG_FORMAT=<program> -DSOURCE_DIR=<project> -P CheckFormat.cmake
include(${CMAKE_CURRENT_LIST_DIR}/SourceFolders.cmake)
set(_files)
foreach(folder IN LISTS KRA64_SOURCE_FOLDERS)
    file(GLOB_RECURSE _found LIST_DIRECTORIES false
         ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h)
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
