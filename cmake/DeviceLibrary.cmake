# kra64_device_library: what the module links to reach the device library by
# name, so that the vendor's library and the project's stand-in are
# interchangeable without rebuilding the module.
add_library(kra64_device_library INTERFACE)
if(WIN32)
    # The vendor ships no import library for mingw: make one from the list of
    # the 20 functions.
    set(_implib ${CMAKE_BINARY_DIR}/libtavokra-1.3-x86.dll.a)
    add_custom_command(
        OUTPUT ${_implib}
        COMMAND ${KRA64_DLLTOOL} -d ${CMAKE_SOURCE_DIR}/device/tavokra-1.3-x86.def
                -D tavokra-1.3-x86.dll -l ${_implib}
        DEPENDS ${CMAKE_SOURCE_DIR}/device/tavokra-1.3-x86.def
        COMMENT "Import library for tavokra-1.3-x86.dll")
    add_custom_target(kra64_device_implib DEPENDS ${_implib})
    add_dependencies(kra64_device_library kra64_device_implib)
    target_link_libraries(kra64_device_library INTERFACE ${_implib})
else()
    # Linux: libtavokra-1.3-x86.so, found through the library search path.
    target_link_libraries(kra64_device_library INTERFACE tavokra-1.3-x86)
endif()
