# Run by `cmake --install` (and by cpack): writes the desktop entry for the prefix being installed
# to and installs it, DESTDIR included. Expects QUILLORA_DESKTOP_TEMPLATE, QUILLORA_DESKTOP_WORK
# and QUILLORA_APP_ID.

set(program "${CMAKE_INSTALL_PREFIX}/bin/quillora")
if(NOT IS_ABSOLUTE "${program}")
    message(FATAL_ERROR "the install prefix must be an absolute path, not \"${CMAKE_INSTALL_PREFIX}\"")
endif()
if(program MATCHES "[\n\r\t]")
    message(FATAL_ERROR "the install prefix cannot hold a line break or a tab in a desktop entry")
endif()

# Exec is a command line: a path with characters the entry reserves is quoted, and inside the
# quotes " ` $ \ are escaped; the value is then a string, whose backslashes are doubled, and a
# literal % is written %%.
if(program MATCHES "^[A-Za-z0-9/._+,:@=-]+$")
    set(exec "${program}")
else()
    set(exec "${program}")
    string(REPLACE "\\" "\\\\" exec "${exec}")
    string(REPLACE "\"" "\\\"" exec "${exec}")
    string(REPLACE "`" "\\`" exec "${exec}")
    string(REPLACE "$" "\\$" exec "${exec}")
    set(exec "\"${exec}\"")
    string(REPLACE "\\" "\\\\" exec "${exec}")
endif()
string(REPLACE "%" "%%" exec "${exec}")

# Installs into different prefixes may run at the same time (the tests do): each writes its own.
string(MD5 key "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(entry "${QUILLORA_DESKTOP_WORK}/${key}/${QUILLORA_APP_ID}.desktop")
set(QUILLORA_DESKTOP_EXEC "${exec}")
configure_file("${QUILLORA_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE FILES "${entry}")
