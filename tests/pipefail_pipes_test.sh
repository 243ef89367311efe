#!/usr/bin/env bash
# Under pipefail, "writer | grep -q" can fail although grep found its line:
# grep -q stops reading at the first match, the writer then dies of SIGPIPE
# and the pipeline takes the writer's status (a negated test reads it as a
# pass). Fails for every such pipe in a shell script that sets pipefail; grep
# the file, a here-string (grep -q … <<<"$x") or a captured output instead.
# Usage: pipefail_pipes_test.sh <source folder>
set -uo pipefail

source_dir=${1:?usage: pipefail_pipes_test.sh <source folder>}
found=0
while IFS= read -r -d '' script; do
  grep -qE '^[[:space:]]*set[[:space:]].*pipefail' "$script" || continue
  # A line continued with a backslash or ending in a pipe is read with the
  # next one; comments are skipped.
  awk -v script="${script#"$source_dir"/}" '
    {
      if (logical == "") start = FNR
      line = $0
      if (line ~ /^[[:space:]]*#/) next
      if (line ~ /\\[[:space:]]*$/) { sub(/\\[[:space:]]*$/, " ", line); logical = logical line; next }
      if (line ~ /[|][[:space:]]*$/) { logical = logical line " "; next }
      logical = logical line
      if (logical ~ /(^|[^|])[|]&?[[:space:]]*grep([[:space:]]+-[-[:alnum:]]+)*[[:space:]]+(-[[:alnum:]]*q|--quiet|--silent)/) {
        printf "%s:%d: a pipe into grep -q under pipefail: %s\n", script, start, logical
        found = 1
      }
      logical = ""
    }
    END { exit found }
  ' "$script" || found=1
done < <(find "$source_dir/tests" "$source_dir/scripts" -type f -name '*.sh' -print0 | sort -z)

[ $found = 0 ] && echo "pipefail_pipes: no pipe into grep -q under pipefail"
exit $found
