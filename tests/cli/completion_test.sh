#!/usr/bin/env bash
# The bash completion of veskmail-cli against the client itself: it offers
# exactly the commands and options the client's --help names (for each
# command, those its usage line names), the users of the mail directory
# where recipients go, and directories where a directory goes.
#   completion_test.sh CLI COMPLETION_FILE
set -uo pipefail
CLI=$1
# shellcheck source=/dev/null
source "$2"

WORK=$(mktemp -d /tmp/veskmail-completion-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
export VESKMAIL_PROFILE=$WORK/win.ini
mkdir "$WORK/mail" "$WORK/other"
: >"$WORK/mail/alice.vp"
: >"$WORK/mail/bob.vp"
: >"$WORK/mail/carol.vp"
"$CLI" setup alice "$WORK/mail" >/dev/null

passed=0
failed=0
# What completing the last word of the line offers, sorted, one a line.
complete_line() {
  read -r -a COMP_WORDS <<<"$1"
  [[ "$1" == *" " ]] && COMP_WORDS+=("")
  COMP_WORDS[0]=$CLI
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _veskmail_cli
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort
}
expect() {  # LINE EXPECTED (words, one a line, sorted)
  local got
  got=$(complete_line "$1")
  if [ "$got" == "$2" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAILED: "%s"\n  offered: %s\n  expected: %s\n' "$1" "$(echo $got)" "$(echo $2)"
  fi
}
sorted() { tr ' ' '\n' | sed '/^$/d' | sort; }

# The client's own words: its commands, its options, each command's options.
help=$("$CLI" --help)
commands=$(sed -n '/^Commands:/,/^$/p' <<<"$help" | grep -oE '^  [a-z-]+' | sorted)
options=$(sed -n '/^Options:/,/^$/p' <<<"$help" | grep -oE '^  --[a-z-]+' | sorted)
[ -n "$commands" ] && [ -n "$options" ] || { echo "FAILED: no commands or options in the client's --help"; exit 1; }

expect "veskmail-cli " "$commands"
expect "veskmail-cli --" "$options"
expect "veskmail-cli --user bob " "$commands"
for command in $commands; do
  usage=$("$CLI" "$command" --help | head -n1)
  own=$(grep -oE '\-\-[a-z-]+' <<<"${usage#*"$command"}" | sorted)
  expect "veskmail-cli $command --" "$(printf '%s\n%s\n' "$options" "$own" | sorted | uniq)"
done

# Recipients are the mail directory's users, and those of a --dir named.
: >"$WORK/other/dave.vp"
expect "veskmail-cli send " "$(printf 'alice\nbob\ncarol')"
expect "veskmail-cli send bob c" "carol"
expect "veskmail-cli forward 1 b" "bob"
expect "veskmail-cli forward " ""
expect "veskmail-cli --dir $WORK/other send " "dave"
expect "veskmail-cli read " ""
# A sender is a user too; the words looked for are the user's own.
expect "veskmail-cli list --from " "$(printf 'alice\nbob\ncarol')"
expect "veskmail-cli list --new --from c" "carol"
expect "veskmail-cli list --grep " ""
expect "veskmail-cli list --grep lunch --newest" "--newest-first"
# The words after trash and sent, and nothing after their numbers.
expect "veskmail-cli trash " "$(printf 'empty\nread\nrestore')"
expect "veskmail-cli trash re" "$(printf 'read\nrestore')"
expect "veskmail-cli trash read " ""
expect "veskmail-cli sent " "read"

# The client is asked only for the users that begin with the word typed.
printf '#!/bin/sh\necho "$@" >>"%s/asked"\nexec "%s" "$@"\n' "$WORK" "$CLI" >"$WORK/logging-cli"
chmod +x "$WORK/logging-cli"
CLI_SHOWN=$CLI
CLI=$WORK/logging-cli
expect "veskmail-cli send bob ca" "carol"
CLI=$CLI_SHOWN
asked=$(cat "$WORK/asked")
if [ "$asked" == "users -- ca" ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: the client was asked \"$asked\""; fi
expect_output() {  # EXPECTED COMMAND... : the client's standard output
  local got
  got=$("${@:2}")
  if [ "$got" == "$1" ]; then passed=$((passed + 1)); else failed=$((failed + 1)); printf 'FAILED: %s\n  printed: %s\n' "${*:2}" "$(echo $got)"; fi
}
expect_output "$(printf 'alice\nbob\ncarol')" "$CLI" users
expect_output "$(printf 'bob')" "$CLI" users b
expect_output "" "$CLI" users bobby

# Paths where a command takes one.
expect "veskmail-cli setup carol $WORK/ma" "$WORK/mail"
expect "veskmail-cli --dir $WORK/ot" "$WORK/other"
expect "veskmail-cli check-share $WORK/m" "$WORK/mail"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
