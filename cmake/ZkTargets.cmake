# Shared compile settings for every target of the project.
function(zk_configure_target target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wundef -Wno-missing-field-initializers)
    if(ZK_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    if(ZK_SANITIZE)
        # Undefined behaviour stops the program, so a test run cannot pass over it.
        target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=undefined
            -fno-omit-frame-pointer)
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            # GCC's flow analysis sees the sanitisers' checks as paths that leave values unset
            # (in the standard library's containers, for one) and warns falsely.
            target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
        endif()
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
endfunction()

# Adds the sources of an area to one of the project's libraries.
# Usage: zk_area_sources(<library> file...)
function(zk_area_sources library)
    target_sources(${library} PRIVATE ${ARGN})
endfunction()
