# The portable unit tests built for 32-bit Windows, with GoogleTest compiled
# from Debian's source (scripts/setup.sh fetches it), and the 32-bit run of
# everything in a guest machine under 32-bit Wine (scripts/win32-vm-tests.sh).
set(KRA64_GOOGLETEST_SOURCE "${CMAKE_SOURCE_DIR}/.deps/googletest" CACHE PATH
    "GoogleTest source folder, for the unit tests of the win32 build")
if(NOT EXISTS ${KRA64_GOOGLETEST_SOURCE}/googletest/include/gtest/gtest.h)
    message(FATAL_ERROR "KRA64_GOOGLETEST_SOURCE must name GoogleTest's unpacked Debian source (scripts/setup.sh fetches it)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${KRA64_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(target gtest gtest_main gmock gmock_main)
    target_compile_options(${target} PRIVATE -w -Wno-error)
endforeach()

find_package(Threads REQUIRED)

# kra64_add_test(name SOURCES ... [LIBS ...]): one GoogleTest program, run in
# the guest; the programs are listed in the folder property KRA64_WIN32_TESTS.
function(kra64_add_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} kra64_test_support gtest gtest_main gmock Threads::Threads)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++)
    set_property(GLOBAL APPEND PROPERTY KRA64_WIN32_TESTS ${name})
endfunction()

add_subdirectory(device)
add_subdirectory(capture)
add_subdirectory(calibration)
add_subdirectory(host)

# The 32-bit run in the guest machine: one boot (win32_vm_run) runs every
# program, then each part is checked as a test of its own. The native build
# provides kra64-netsim, which runs in the guest, and the native
# calibration_table to compare with.
if(CMAKE_HOST_UNIX)
    set(KRA64_NATIVE_BUILD_DIR "${CMAKE_SOURCE_DIR}/build/native" CACHE PATH
        "Native build folder with bin/kra64-netsim and bin/calibration_table, for the tests in the guest machine")
    set(_vm_tests ${CMAKE_SOURCE_DIR}/scripts/win32-vm-tests.sh)
    add_test(NAME win32_vm_run COMMAND ${_vm_tests} run ${CMAKE_BINARY_DIR} ${KRA64_NATIVE_BUILD_DIR})
    # Includes building the guest image when there is none.
    set_tests_properties(win32_vm_run PROPERTIES TIMEOUT 3000 FIXTURES_SETUP win32_vm RUN_SERIAL ON)
    get_property(_unit_programs GLOBAL PROPERTY KRA64_WIN32_TESTS)
    # The guest runs the programs this list names.
    list(JOIN _unit_programs "\n" _unit_lines)
    file(WRITE ${CMAKE_BINARY_DIR}/win32-unit-tests.txt "${_unit_lines}\n")
    set(_parts stack program calibration-table)
    foreach(program IN LISTS _unit_programs)
        list(APPEND _parts unit:${program})
    endforeach()
    foreach(part IN LISTS _parts)
        string(REGEX REPLACE "[^A-Za-z0-9]+" "_" _name "win32_vm_${part}")
        add_test(NAME ${_name} COMMAND ${_vm_tests} check ${part} ${CMAKE_BINARY_DIR} ${KRA64_NATIVE_BUILD_DIR})
        set_tests_properties(${_name} PROPERTIES TIMEOUT 120 FIXTURES_REQUIRED win32_vm)
    endforeach()
endif()
