# Run by the install step: the setup's desktop entry, the idle launcher's autostart entry and
# its systemd user unit name the programs by their full paths, which only the install step knows
# (--prefix may differ from the configured one). Each path is written as its format reads it,
# once the prefix has passed install_prefix.cmake's check. Expects VELMORA_SOURCE_DIR, VELMORA_BINARY_DIR and
# VELMORA_INSTALL_DIR.

# A quoted argument of a desktop entry's Exec (a path that passed the prefix's check): $ and `
# take the quoting rule's backslash, which the string value's own rule doubles.
function(velmora_desktop_entry_argument path out)
    string(REPLACE "$" "\\\\$" quoted "${path}")
    string(REPLACE "`" "\\\\`" quoted "${quoted}")
    set(${out} "\"${quoted}\"" PARENT_SCOPE)
endfunction()

set(program "${CMAKE_INSTALL_PREFIX}/${VELMORA_INSTALL_DIR}/velmora")
set(idle_program "${CMAKE_INSTALL_PREFIX}/${VELMORA_INSTALL_DIR}/velmora-idle")
velmora_desktop_entry_argument("${program}" VELMORA_PROGRAM_EXEC)
velmora_desktop_entry_argument("${idle_program}" VELMORA_IDLE_PROGRAM_EXEC)
# A unit's command takes no $ variables, and the prefix holds no % that would start a specifier.
set(VELMORA_IDLE_PROGRAM_EXEC_START "\"${idle_program}\"")
configure_file("${VELMORA_SOURCE_DIR}/assets/velmora-setup.desktop.in"
    "${VELMORA_BINARY_DIR}/velmora-setup.desktop" @ONLY)
configure_file("${VELMORA_SOURCE_DIR}/assets/velmora-idle.desktop.in"
    "${VELMORA_BINARY_DIR}/velmora-idle.desktop" @ONLY)
configure_file("${VELMORA_SOURCE_DIR}/assets/velmora-idle.service.in"
    "${VELMORA_BINARY_DIR}/velmora-idle.service" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
    FILES "${VELMORA_BINARY_DIR}/velmora-setup.desktop")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/velmora" TYPE FILE
    FILES "${VELMORA_BINARY_DIR}/velmora-idle.desktop")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/systemd/user" TYPE FILE
    FILES "${VELMORA_BINARY_DIR}/velmora-idle.service")
