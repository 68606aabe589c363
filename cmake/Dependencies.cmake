# Boost (headers only) and TinyXML, from Debian's packages.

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

# kra64_tinyxml_library(name): TinyXML compiled from its unpacked Debian source.
function(kra64_tinyxml_library name)
    add_library(${name} STATIC
        ${KRA64_TINYXML_SOURCE}/tinyxml.cpp
        ${KRA64_TINYXML_SOURCE}/tinyxmlparser.cpp
        ${KRA64_TINYXML_SOURCE}/tinyxmlerror.cpp
        ${KRA64_TINYXML_SOURCE}/tinystr.cpp)
    target_compile_definitions(${name} PUBLIC TIXML_USE_STL)
    target_compile_options(${name} PRIVATE -w -Wno-error)
    target_include_directories(${name} SYSTEM PUBLIC ${KRA64_TINYXML_SOURCE})
endfunction()

# Debian builds libtinyxml with TIXML_USE_STL; every user of the header must
# see the same setting. The Windows builds, and the sanitizer and fuzzing
# builds (so that the checks see into the parser), compile Debian's source.
if(WIN32 OR KRA64_FUZZ OR KRA64_SANITIZE)
    if(NOT KRA64_TINYXML_SOURCE OR NOT EXISTS ${KRA64_TINYXML_SOURCE}/tinyxml.h)
        message(FATAL_ERROR "KRA64_TINYXML_SOURCE must name TinyXML's unpacked Debian source (scripts/setup.sh fetches it)")
    endif()
    kra64_tinyxml_library(kra64_tinyxml)
else()
    find_library(KRA64_TINYXML_LIB tinyxml REQUIRED)
    find_path(KRA64_TINYXML_INCLUDE tinyxml.h REQUIRED)
    add_library(kra64_tinyxml INTERFACE)
    target_compile_definitions(kra64_tinyxml INTERFACE TIXML_USE_STL)
    target_include_directories(kra64_tinyxml SYSTEM INTERFACE ${KRA64_TINYXML_INCLUDE})
    target_link_libraries(kra64_tinyxml INTERFACE ${KRA64_TINYXML_LIB})
endif()
