#!/bin/sh
# What help2man reads as the --help of $MAN_PROGRAM: its own --help, with a blank line after
# each line of the subcommand list, so that the manual page keeps one subcommand per paragraph
# instead of filling the whole list into one.
[ "${1:-}" = --help ] || exit 1
"${MAN_PROGRAM:?}" --help 2>&1 | awk '
  /^subcommands:/ { print; inlist = 1; next }
  inlist && /^[ \t]/ { print; print ""; next }
  { inlist = 0; print }
'
