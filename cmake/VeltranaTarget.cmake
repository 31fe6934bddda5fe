# Strict settings shared by every target of our own code (the program, its libraries, the tests, the
# fuzzers, the demo tracker, the benchmarks): link `veltrana_options`. Third-party code never links it.
add_library(veltrana_options INTERFACE)
target_compile_definitions(veltrana_options INTERFACE
    QT_NO_CAST_TO_ASCII
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_FOREACH
    VELTRANA_VERSION="${PROJECT_VERSION}")
# Warning flags differ between compilers; MSVC would read the GCC ones as file names.
if(MSVC)
    target_compile_options(veltrana_options INTERFACE /W4 /permissive- /utf-8 $<$<BOOL:${VELTRANA_WERROR}>:/WX>)
else()
    target_compile_options(veltrana_options INTERFACE -Wall -Wextra -Wshadow $<$<BOOL:${VELTRANA_WERROR}>:-Werror>)
endif()

# A static library of one layer; include paths are rooted at src/ so headers read "core/AppConfig.h".
function(veltrana_library target)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_LIBS} PRIVATE veltrana_options)
endfunction()
