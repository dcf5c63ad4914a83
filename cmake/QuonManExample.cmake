# Run at build time (cmake -P): the program of a manual page's EXAMPLES
# section (the lines between ".SH EXAMPLES", ".EX" and ".EE") as C source,
# with roff's escapes undone, into OUT. Inputs: PAGE, OUT.
file(READ ${PAGE} text)
string(FIND "${text}" "\n.SH EXAMPLES\n.EX\n" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${PAGE}: no EXAMPLES program")
endif()
math(EXPR start "${start} + 18")
string(SUBSTRING "${text}" ${start} -1 text)
string(FIND "${text}" "\n.EE\n" end)
if(end EQUAL -1)
  message(FATAL_ERROR "${PAGE}: EXAMPLES program without its end")
endif()
math(EXPR end "${end} + 1")
string(SUBSTRING "${text}" 0 ${end} text)
# The escapes the page writer uses: "\&" before a leading dot, "\-", "\e".
string(REGEX REPLACE "(^|\n)\\\\&" "\\1" text "${text}")
string(REPLACE "\\-" "-" text "${text}")
string(REPLACE "\\e" "\\" text "${text}")
file(WRITE ${OUT} "${text}")
