# What an install prefix may hold. The desktop entries and the systemd user unit name the
# programs by their full paths: systemd takes no command with a quote or a backslash, however
# escaped, and a % in a desktop entry's quoted Exec argument is left undefined by the format
# (GLib's launcher then finds no program). Such a prefix is refused with a message that says so,
# rather than installing entries that start nothing.
function(velmora_check_install_prefix prefix)
    if(prefix MATCHES "[%\"'\\\\\n\r]")
        message(FATAL_ERROR "The install prefix \"${prefix}\" holds a %, a quote, a backslash or "
            "a line end, which the autostart entry or the systemd user unit cannot name: choose "
            "another prefix.")
    endif()
endfunction()
