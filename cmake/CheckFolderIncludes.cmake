# Fails when a source includes a header by its bare name: every include
# names the header's folder ("capture/frame_store.h"), its own folder's too,
# since a quoted bare name is found beside the including file whatever its
# library links. Run by the build for each folder of libraries:
#   cmake -DSOURCES=<file;...> -DSTAMP=<file> -P CheckFolderIncludes.cmake
set(_bare)
foreach(_source IN LISTS SOURCES)
    file(STRINGS ${_source} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^/\"]*\"")
    foreach(_line IN LISTS _lines)
        string(STRIP "${_line}" _line)
        list(APPEND _bare "${_source}: ${_line}")
    endforeach()
endforeach()
if(_bare)
    list(JOIN _bare "\n  " _text)
    message(FATAL_ERROR "includes without the header's folder:\n  ${_text}\n"
                        "Name the folder, as in #include \"folder/header.h\".")
endif()
if(STAMP)
    file(TOUCH ${STAMP})
endif()
