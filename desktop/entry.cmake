# Writes the desktop entry for the install prefix (run at install time):
# Exec and TryExec name the installed program by its absolute path, quoted
# as the desktop entry format asks.  In: TANDREL_ENTRY_IN, TANDREL_ENTRY_OUT,
# TANDREL_BINDIR (relative to the prefix, or absolute).
if(IS_ABSOLUTE "${TANDREL_BINDIR}")
  set(program "${TANDREL_BINDIR}/tandrel")
else()
  set(program "${CMAKE_INSTALL_PREFIX}/${TANDREL_BINDIR}/tandrel")
endif()
if(program MATCHES "[\n\r\t]")
  message(FATAL_ERROR "the install path holds a control character: ${program}")
endif()
# Inside double quotes the format escapes " ` $ \ with a backslash; the
# value as a whole then doubles every backslash, and "%" is written "%%".
string(REPLACE "\\" "\\\\" quoted "${program}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "`" "\\`" quoted "${quoted}")
string(REPLACE "$" "\\$" quoted "${quoted}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
# TryExec is a plain path (no quoting); only the string escapes apply.
string(REPLACE "\\" "\\\\" try_exec "${program}")

# Read whole: the entry's lists hold ";", which a CMake list would split on.
file(READ "${TANDREL_ENTRY_IN}" content)
string(REGEX MATCH "\nExec=tandrel( [^\n]*)?\n" exec_line "${content}")
if(NOT exec_line)
  message(FATAL_ERROR "${TANDREL_ENTRY_IN} has no line Exec=tandrel")
endif()
string(REPLACE "${exec_line}" "\nExec=\"${quoted}\"${CMAKE_MATCH_1}\n" content "${content}")
string(REGEX MATCH "\nTryExec=[^\n]*\n" try_line "${content}")
if(try_line)
  string(REPLACE "${try_line}" "\nTryExec=${try_exec}\n" content "${content}")
endif()
file(WRITE "${TANDREL_ENTRY_OUT}" "${content}")
