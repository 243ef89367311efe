#!/usr/bin/env bash
# The user's desktop entry: written under XDG_DATA_HOME for the program's
# path (quoted, whatever it holds, a % doubled), valid, and the "velmo:" scheme handler.
set -euo pipefail
source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf -- "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
mkdir -p "$HOME" "$work/my apps/\$x"
program="$work/my apps/\$x/vel\\mo\"q&%u"
touch "$program"

entry="$("$source_dir/scripts/install-desktop-entry.sh" "$program")"
[ "$entry" = "$XDG_DATA_HOME/applications/velmo.desktop" ] || { echo "entry written to $entry" >&2; exit 1; }
desktop-file-validate "$entry"

expect() {
  grep -qxF -- "$1" "$entry" || { echo "missing line: $1" >&2; cat "$entry" >&2; exit 1; }
}
quoted="\"$work/my apps/\\\\\$x/vel\\\\\\\\mo\\\\\"q&%%u\""
expect "Exec=$quoted %u"
expect "Exec=$quoted intent scan"
expect "MimeType=x-scheme-handler/velmo;"
if command -v xdg-mime >/dev/null; then
  [ "$(xdg-mime query default x-scheme-handler/velmo)" = velmo.desktop ] || { echo "not the velmo: handler" >&2; exit 1; }
fi
echo "ok"
