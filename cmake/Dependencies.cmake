# Boost (headers only, Debian's package) and TinyXML (Debian's source, patched).

find_path(KRA64_BOOST_INCLUDE boost/numeric/conversion/cast.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
add_library(kra64_boost INTERFACE)
if(WIN32)
    # The cross compiler must not see the host's /usr/include: expose only
    # the boost folder through a folder of its own.
    set(_boost_shim ${CMAKE_BINARY_DIR}/boost-include)
    file(MAKE_DIRECTORY ${_boost_shim})
    file(CREATE_LINK ${KRA64_BOOST_INCLUDE}/boost ${_boost_shim}/boost SYMBOLIC)
    target_include_directories(kra64_boost SYSTEM INTERFACE ${_boost_shim})
else()
    target_include_directories(kra64_boost SYSTEM INTERFACE ${KRA64_BOOST_INCLUDE})
endif()

# TinyXML: Debian's source (scripts/setup.sh fetches it), patched in the
# build tree by cmake/tinyxml-bounds.patch so that no document can exhaust
# the loading thread's stack or take quadratic time (and attribute values are
# copied in runs rather than character by character), and built from source in
# every configuration. The shared source folder itself is never written.
if(NOT KRA64_TINYXML_SOURCE OR NOT EXISTS ${KRA64_TINYXML_SOURCE}/tinyxml.h)
    message(FATAL_ERROR "KRA64_TINYXML_SOURCE must name TinyXML's unpacked Debian source (scripts/setup.sh fetches it)")
endif()
set(_tinyxml_patch ${CMAKE_SOURCE_DIR}/cmake/tinyxml-bounds.patch)
set(KRA64_TINYXML_PATCHED ${CMAKE_BINARY_DIR}/tinyxml-patched)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_tinyxml_patch})
file(REMOVE_RECURSE ${KRA64_TINYXML_PATCHED})
file(MAKE_DIRECTORY ${KRA64_TINYXML_PATCHED})
foreach(_file tinyxml.h tinyxml.cpp tinyxmlparser.cpp tinyxmlerror.cpp tinystr.h tinystr.cpp)
    file(COPY ${KRA64_TINYXML_SOURCE}/${_file} DESTINATION ${KRA64_TINYXML_PATCHED} NO_SOURCE_PERMISSIONS)
endforeach()
find_program(KRA64_PATCH patch REQUIRED)
execute_process(COMMAND ${KRA64_PATCH} -p1 --quiet --forward -i ${_tinyxml_patch}
    WORKING_DIRECTORY ${KRA64_TINYXML_PATCHED}
    RESULT_VARIABLE _patched)
if(NOT _patched EQUAL 0)
    message(FATAL_ERROR "cmake/tinyxml-bounds.patch does not apply to ${KRA64_TINYXML_SOURCE}")
endif()

# kra64_tinyxml_library(name): a static library of the patched TinyXML.
# Every user of the header sees TIXML_USE_STL, as Debian builds it.
function(kra64_tinyxml_library name)
    add_library(${name} STATIC
        ${KRA64_TINYXML_PATCHED}/tinyxml.cpp
        ${KRA64_TINYXML_PATCHED}/tinyxmlparser.cpp
        ${KRA64_TINYXML_PATCHED}/tinyxmlerror.cpp
        ${KRA64_TINYXML_PATCHED}/tinystr.cpp)
    target_compile_definitions(${name} PUBLIC TIXML_USE_STL)
    target_compile_options(${name} PRIVATE -w -Wno-error)
    target_include_directories(${name} SYSTEM PUBLIC ${KRA64_TINYXML_PATCHED})
endfunction()

kra64_tinyxml_library(kra64_tinyxml)
