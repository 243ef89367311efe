#!/usr/bin/env bash
# Writes Velmo's desktop entry for the current user, starting the program at
# the given path, and makes it the handler of "velmo:" links where xdg-mime
# exists, so sign-in and password-reset links reach the program. No root
# needed: everything goes under XDG_DATA_HOME (and xdg-mime's own files).
#   scripts/install-desktop-entry.sh /path/to/velmo
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
program="${1:?usage: install-desktop-entry.sh /path/to/velmo}"
program="$(realpath -- "$program")"
case "$program" in
  *$'\n'* | *$'\r'* | *$'\t'*) echo "install-desktop-entry: unusable program path" >&2; exit 1 ;;
esac

# Exec quoting: inside double quotes \ " ` $ take a backslash; the entry's
# string escaping then doubles every backslash, and a literal % is written %%
# so it is not read as a field code.
bs=$'\\'
quoted=$program
quoted=${quoted//"$bs"/"$bs$bs"}
quoted=${quoted//'"'/"$bs"'"'}
quoted=${quoted//'`'/"$bs"'`'}
quoted=${quoted//'$'/"$bs"'$'}
quoted=${quoted//"$bs"/"$bs$bs"}
quoted=${quoted//'%'/'%%'}
quoted="\"$quoted\""

applications="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p -- "$applications"
entry="$applications/velmo.desktop"
template="$(cat -- "$here/data/velmo.desktop.in")"
tmp="$(mktemp -- "$applications/.velmo.desktop.XXXXXX")"
# Quoted, so neither a backslash nor "&" in the path is taken as a pattern.
content=${template//@VELMO_EXEC@/"$quoted"}
printf '%s\n' "$content" >"$tmp"
mv -f -- "$tmp" "$entry"

if command -v xdg-mime >/dev/null; then
  xdg-mime default velmo.desktop x-scheme-handler/velmo || echo "install-desktop-entry: xdg-mime failed; velmo: links may open elsewhere" >&2
fi
if command -v update-desktop-database >/dev/null; then
  update-desktop-database -q -- "$applications" || true
fi
echo "$entry"
