# The built-in cloud base receives passwords and tokens: it must be https, or plain http
# to this computer only (localhost, 127.x.x.x, [::1]). It also becomes a C string, so
# it may hold URL characters and nothing else. A build configured otherwise stops here.
#
# Also runs as a script, for the tests: cmake -DZK_API_BASE_DEFAULT=<address> -P ZkCheckApiBase.cmake
# Also checks other built-in addresses of that kind: zk_check_api_base(<address> <setting name>).
function(zk_check_api_base value)
    set(setting ZK_API_BASE_DEFAULT)
    set(reason ": the cloud's passwords and tokens go to it")
    if(ARGC GREATER 1)
        set(setting ${ARGV1})
        set(reason "")
    endif()
    string(TOLOWER "${value}" lower)
    set(allowed FALSE)
    if(value MATCHES "^[]A-Za-z0-9._~:/?#@!$&'()*+,;=%[-]+$")
        if(lower MATCHES "^https://[^]/:?#@[][^/?#@]*([/?#]|$)")
            set(allowed TRUE)
        elseif(lower MATCHES "^http://(localhost|127\\.[0-9]+\\.[0-9]+\\.[0-9]+|\\[::1\\])(:[0-9]+)?([/?#]|$)")
            set(allowed TRUE)
        endif()
    endif()
    if(NOT allowed)
        message(FATAL_ERROR "${setting} \"${value}\" must be an https address, or http to localhost, "
                            "127.x.x.x or [::1]${reason}")
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    zk_check_api_base("${ZK_API_BASE_DEFAULT}")
endif()
