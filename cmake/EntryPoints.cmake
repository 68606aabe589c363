# The module's export lists, made at configure time from the one list of
# entry points in host/entry_points.h (KRA64_ENTRY_POINTS):
#   kra64.map        Linux version script: the plain names, nothing else
#   kra64_win32.def  32-bit Windows: plain and decorated names of each stdcall
#                    function (the compiler's symbol is plain@bytes)
#   kra64_win64.def  64-bit Windows: the same names, undecorated symbols
# kra64_entry_point_exports(header output_dir) writes them into output_dir.
function(kra64_entry_point_exports header output_dir)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
    file(READ ${header} text)
    # Without the line continuations, which would join the rows of a list.
    string(REPLACE "\\" "" text "${text}")
    string(REGEX MATCHALL "\n[ \t]*X\\([^\n]*" rows "${text}")
    set(map "/* The module's exports on Linux: the entry points and nothing else. */\n{\n    global:\n")
    set(win32 "LIBRARY \"kra64.dll\"\nEXPORTS\n")
    set(win64 "LIBRARY \"kra64.dll\"\nEXPORTS\n")
    set(count 0)
    foreach(row IN LISTS rows)
        if(NOT row MATCHES "X\\([^,]+,[ \t]*([A-Za-z_][A-Za-z0-9_]*),[ \t]*([A-Za-z_][A-Za-z0-9_]*),[ \t]*([0-9]+),")
            message(FATAL_ERROR "${header}: cannot read the entry point row: ${row}")
        endif()
        set(plain ${CMAKE_MATCH_1})
        set(decorated "_${CMAKE_MATCH_2}@${CMAKE_MATCH_3}")
        string(APPEND map "        ${plain};\n")
        string(APPEND win32 "    ${plain} = ${plain}@${CMAKE_MATCH_3}\n    ${decorated} = ${plain}@${CMAKE_MATCH_3}\n")
        string(APPEND win64 "    ${plain}\n    ${decorated} = ${plain}\n")
        math(EXPR count "${count} + 1")
    endforeach()
    if(count EQUAL 0)
        message(FATAL_ERROR "${header}: no entry points found")
    endif()
    string(APPEND map "    local:\n        *;\n};\n")
    # Written only when they change, so that a new configure does not relink.
    foreach(file map win32 win64)
        file(WRITE ${output_dir}/exports.${file}.tmp "${${file}}")
    endforeach()
    configure_file(${output_dir}/exports.map.tmp ${output_dir}/kra64.map COPYONLY)
    configure_file(${output_dir}/exports.win32.tmp ${output_dir}/kra64_win32.def COPYONLY)
    configure_file(${output_dir}/exports.win64.tmp ${output_dir}/kra64_win64.def COPYONLY)
endfunction()
