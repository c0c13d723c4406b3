# Writes the desktop entry `zk_entry_output` from `zk_entry_source`, with the window
# class `zk_entry_wm_class` and, when `zk_entry_exec` is set, that program as Exec,
# quoted as the Desktop Entry rules ask (the same rule as the app's autostart entry).
# Included by the build and by the install step; `cmake -P` works too.
file(READ "${zk_entry_source}" zk_entry_text)
string(REGEX REPLACE "\nStartupWMClass=[^\n]*" "\nStartupWMClass=${zk_entry_wm_class}" zk_entry_text
    "${zk_entry_text}")
if(DEFINED zk_entry_exec AND NOT zk_entry_exec STREQUAL "")
    # Inside double quotes ", `, $ and \ take a backslash; the string rule then doubles
    # every backslash, and % is a field code, written as %%.
    set(zk_quoted "${zk_entry_exec}")
    string(REPLACE [[\]] [[\\\\]] zk_quoted "${zk_quoted}")
    string(REPLACE [["]] [[\\"]] zk_quoted "${zk_quoted}")
    string(REPLACE [[`]] [[\\`]] zk_quoted "${zk_quoted}")
    string(REPLACE [[$]] [[\\$]] zk_quoted "${zk_quoted}")
    string(REPLACE [[%]] [[%%]] zk_quoted "${zk_quoted}")
    # A literal replacement: the quoted path may hold characters the regex engine reads.
    string(REGEX MATCH "\nExec=[^\n]*" zk_exec_line "${zk_entry_text}")
    string(REPLACE "${zk_exec_line}" "\nExec=\"${zk_quoted}\"" zk_entry_text "${zk_entry_text}")
endif()
file(WRITE "${zk_entry_output}" "${zk_entry_text}")
