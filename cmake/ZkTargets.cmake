# Shared compile settings for every target of the project.
function(zk_configure_target target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wundef -Wno-missing-field-initializers)
    if(ZK_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    if(ZK_SANITIZE)
        target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
endfunction()

# Adds the sources of an area to one of the project's libraries.
# Usage: zk_area_sources(<library> file...)
function(zk_area_sources library)
    target_sources(${library} PRIVATE ${ARGN})
endfunction()
