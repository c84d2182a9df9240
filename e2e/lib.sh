# shellcheck shell=bash
# The frame that the end-to-end scripts share: the built program runs in a
# real terminal (a tmux pane of 80 x 25 on a private server) in a temporary
# directory with real files; keys are typed with send-keys, the screen is
# read back with capture-pane, the files are compared byte for byte.
#
# Sourced by a script that takes one argument, the path of htm2txt, after it
# has set SUITE (a short name for its socket and temporary directory):
#
#   SUITE=e2e
#   source "$(dirname "$0")/lib.sh"
#
# Each case starts its own tmux session. The pane runs a small launcher: cd
# into the case's directory, note the terminal's settings, run the program
# (through a shell that writes its process id first), write its exit status
# and the settings after it, then hand the terminal to an interactive shell
# with an empty prompt, so that the cursor stays where the program left it
# and a typed command shows whether the terminal was given back usable.
#
# A script runs its cases with run_case and ends with finish, which prints
# "N passed, N failed" and gives the script's exit status. Cases that need
# something the machine cannot give say "skip" and count in neither number.

if [ $# -ne 1 ] || [ ! -x "$1" ]; then
  echo "usage: $0 PATH-TO-htm2txt" >&2
  exit 2
fi
BINARY="$(realpath "$1")"
REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if ! command -v tmux >/dev/null; then
  echo "tmux is missing (./test.sh installs it)"
  echo "0 passed, 1 failed"
  exit 1
fi

export TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8
SOCKET="htm2txt-${SUITE:-e2e}-$$"
WORK="$(mktemp -d "/tmp/htm2txt-${SUITE:-e2e}.XXXXXX")"
chmod 755 "$WORK" # an unprivileged user must reach the case directories
MOUNTS=()     # mount points to take down, newest last
IMMUTABLE=()  # files made immutable
LEFTOVERS=()  # ids of programs a case could not see end
SOCKET_PATH=""

tmx() { tmux -L "$SOCKET" "$@"; }

cleanup() {
  tmx kill-server >/dev/null 2>&1
  [ -n "$SOCKET_PATH" ] && rm -f "$SOCKET_PATH"
  local f m i p
  for p in "${LEFTOVERS[@]}"; do kill -KILL "$p" 2>/dev/null; done
  for f in "${IMMUTABLE[@]}"; do chattr -i "$f" 2>/dev/null; done
  for ((m = ${#MOUNTS[@]} - 1; m >= 0; m--)); do
    # The shells of the killed panes may still be leaving the directory.
    for ((i = 0; i < 50; i++)); do
      umount "${MOUNTS[m]}" 2>/dev/null && break
      sleep 0.1
    done
  done
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# One server for every case; its first session only keeps it alive.
tmx -f /dev/null new-session -d -s keeper -x 80 -y 25 \; \
  set -g status off \; set -g remain-on-exit on \; set -g history-limit 0
SOCKET_PATH="$(tmx display -p '#{socket_path}')"

# ---------------------------------------------------------------------------
# Texts of the program, as the screen shows them.

TITLE="HTM2TXT: HTML to plain text converter - strips all tags"
PROMPT="Enter the HTM filename with NO HTM extension!:?"
FREE='~ [0-9]+ Bytes free'
READY="                   Your text file is ready..."
SEND="If you like this program send \$1.00 to:"
ADDRESS="The htm2txt project, via its repository issue list."
UPGRADES="Include your e-mail address so we can send you any upgrades!!"
CLOSING=("" "" "" "" "" "" "" "" "" "$READY" "" "" "$SEND" "" "$ADDRESS" "" "$UPGRADES")

# A row of listing entries, 18 characters each: name part padded to 8,
# extension part to 4, six blanks; without the blanks that capture-pane
# drops at the end of a row. entries NAME EXT [NAME EXT ...]
pad() {
  local text=$1
  while [ ${#text} -lt "$2" ]; do text+=" "; done
  printf '%s' "$text"
}
entry() { printf '%s%s      ' "$(pad "$1" 8)" "$(pad "$2" 4)"; }
entries() {
  local row=""
  while [ $# -gt 0 ]; do
    row+="$(entry "$1" "$2")"
    shift 2
  done
  printf '%s' "${row%"${row##*[! ]}"}"
}

# ---------------------------------------------------------------------------
# The case frame.

PASSED=0
FAILED=0
CASE=""     # name of the running case (also its tmux session)
DIR=""      # the case's directory, the program's current directory
STATUS=""   # file the launcher writes "exit=N" into
PIDFILE=""  # file the launcher writes the program's process id into
OUTLOG=""   # the program's standard output when redirected
FAILURE=""  # first failure of the case
DETAIL=""   # screen or file dump shown under a failure
SKIPPED=""  # reason when the case cannot run here
NOTE=""     # remark shown after "ok" (how a case that depends on timing ran)
PANE_GONE="" # set by a case whose terminal went away with the program
SCREEN=()   # the rows of the last capture

fail() {
  [ -n "$FAILURE" ] || FAILURE="$1"
  return 1
}

skip() {
  SKIPPED="$1"
  return 1
}

# CR LF text lines into a file: write_lines FILE LINE...
write_lines() {
  local file=$1
  shift
  : >"$file"
  if [ $# -gt 0 ]; then printf '%s\r\n' "$@" >"$file"; fi
}

# Runs one case: run_case NAME FUNCTION.
run_case() {
  CASE=$1
  FAILURE="" DETAIL="" SKIPPED="" NOTE="" PANE_GONE=""
  DIR="$WORK/$CASE"
  STATUS="$WORK/$CASE.status"
  PIDFILE="$WORK/$CASE.pid"
  OUTLOG="$WORK/$CASE.out"
  mkdir -p "$DIR"
  chmod 755 "$DIR"
  WIDTH=80
  # Every case ends with the program ended; the shell must then have a
  # usable terminal, unless the terminal itself was taken away.
  if "$2"; then
    [ -n "$PANE_GONE" ] || check_terminal_back
  elif [ -z "$FAILURE" ] && [ -z "$SKIPPED" ]; then
    fail "the case stopped early"
  fi
  tmx kill-session -t "=$CASE" >/dev/null 2>&1
  if [ -n "$SKIPPED" ]; then
    echo "skip $CASE: $SKIPPED"
  elif [ -z "$FAILURE" ]; then
    PASSED=$((PASSED + 1))
    echo "ok   $CASE${NOTE:+ ($NOTE)}"
  else
    FAILED=$((FAILED + 1))
    echo "FAIL $CASE: $FAILURE"
    [ -n "$DETAIL" ] && printf '%s\n' "$DETAIL" | sed 's/^/     | /'
  fi
  return 0
}

# Prints the totals; the script's exit status: finish; exit
finish() {
  echo "$PASSED passed, $FAILED failed"
  [ "$FAILED" -eq 0 ]
}

# Starts the program for the case: start_program [PREFIX [REDIRECT]]
# PREFIX runs before it in the launcher's shell (e.g. a ulimit); REDIRECT
# (e.g. '> file') applies to the program's standard output. The launcher
# runs the program through RUNNER when that is set (e.g. setpriv ...), in a
# terminal of WIDTH columns and 25 rows. The program's process id goes to
# PIDFILE, the terminal's settings before and after it to
# $WORK/$CASE.stty-before and .stty-after. The program's standard error is
# the terminal; the launcher's own is not, so that a program ended by a
# signal leaves the screen as the program left it (the shell's report of
# the signal goes nowhere).
RUNNER=""
WIDTH=80
start_program() {
  local prefix=${1:-} redirect=${2:-}
  local launcher="$WORK/$CASE.launch"
  rm -f "$STATUS" "$PIDFILE" "$WORK/$CASE.stty-before" "$WORK/$CASE.stty-after"
  cat >"$launcher" <<EOF
#!/bin/sh
cd '$DIR' || exit 1
stty -g > '$WORK/$CASE.stty-before'
$prefix
sh -c 'echo \$\$ > "\$0" && exec "\$@" 2>&3 3>&-' '$PIDFILE' $RUNNER '$BINARY' $redirect 3>&2 2>/dev/null
echo "exit=\$?" > '$STATUS'
stty -g > '$WORK/$CASE.stty-after'
PS1= ENV= exec sh -i
EOF
  chmod 755 "$launcher"
  tmx new-session -d -s "$CASE" -x "$WIDTH" -y 25 "$launcher"
}

# The program's process id, once the launcher has written it (up to 10 s).
program_pid() {
  local i
  for ((i = 0; i < 200; i++)); do
    [ -s "$PIDFILE" ] && break
    sleep 0.05
  done
  cat "$PIDFILE" 2>/dev/null
}

capture() {
  mapfile -t SCREEN < <(tmx capture-pane -p -t "=$CASE:")
}

# The screen for a failure report: the rows that are not empty.
screen_dump() {
  local r out="screen:"
  capture
  for ((r = 0; r < 25; r++)); do
    [ -n "${SCREEN[r]-}" ] && out+=$'\n'"$(printf '%2d:%s' $((r + 1)) "${SCREEN[r]}")"
  done
  DETAIL="$out"
}

# Whether a row matches: a wanted text starting with "~" is an extended
# regular expression for the whole row, any other text the row itself.
row_matches() {
  local got=$1 want=$2
  if [[ $want == "~"* ]]; then
    local re="^${want:1}\$"
    [[ $got =~ $re ]]
  else
    [[ $got == "$want" ]]
  fi
}

# Sets RUNNER so that the program runs as a user whom permission bits stop:
# empty for any user but root; for root, setpriv or runuser as nobody.
# Fails when neither lets nobody run the program and read FILE:
# unprivileged_runner FILE
unprivileged_runner() {
  RUNNER=""
  [ "$(id -u)" -ne 0 ] && return 0
  if setpriv --reuid=nobody --regid=nogroup --clear-groups \
    test -x "$BINARY" -a -r "$1" 2>/dev/null; then
    RUNNER="setpriv --reuid=nobody --regid=nogroup --clear-groups"
  elif runuser -u nobody -- test -x "$BINARY" -a -r "$1" 2>/dev/null; then
    RUNNER="runuser -u nobody --"
  else
    return 1
  fi
}

# Waits up to 10 s until row ROW (from 1) matches WANT.
wait_row() {
  local row=$1 want=$2 i
  for ((i = 0; i < 200; i++)); do
    capture
    row_matches "${SCREEN[row - 1]-}" "$want" && return 0
    sleep 0.05
  done
  screen_dump
  fail "row $row never showed '$want'"
}

# Waits up to 10 s until some row matches WANT.
wait_any_row() {
  local want=$1 i r
  for ((i = 0; i < 200; i++)); do
    capture
    for ((r = 0; r < 25; r++)); do
      row_matches "${SCREEN[r]-}" "$want" && return 0
    done
    sleep 0.05
  done
  screen_dump
  fail "no row showed '$want'"
}

# Compares the whole screen: check_screen ROW1 ROW2 ...; rows not given
# must be empty.
check_screen() {
  local want=("$@") r
  capture
  for ((r = 0; r < 25; r++)); do
    if ! row_matches "${SCREEN[r]-}" "${want[r]-}"; then
      screen_dump
      fail "row $((r + 1)) is '${SCREEN[r]-}', expected '${want[r]-}'"
      return 1
    fi
  done
}

# Checks the terminal cursor (rows and columns from 1).
check_cursor() {
  local expected="$1 $2" got y x
  got=$(tmx display -p -t "=$CASE:" '#{cursor_y} #{cursor_x}')
  read -r y x <<<"$got"
  got="$((y + 1)) $((x + 1))"
  [ "$got" = "$expected" ] || fail "cursor at row/column $got, expected $expected"
}

# Types text literally; presses named keys (Enter, Escape, BSpace).
type_text() { tmx send-keys -t "=$CASE:" -l -- "$1"; }
press() { tmx send-keys -t "=$CASE:" "$@"; }

# Waits for the program to end, then checks its exit status:
# wait_exit [STATUS [SECONDS]], by default 0 within 10 s.
wait_exit() {
  local expected=${1:-0} limit=${2:-10} i
  for ((i = 0; i < limit * 20; i++)); do
    [ -s "$STATUS" ] && break
    sleep 0.05
  done
  if [ ! -s "$STATUS" ]; then
    screen_dump
    fail "the program did not end"
    return 1
  fi
  [ "$(cat "$STATUS")" = "exit=$expected" ] ||
    fail "exit status: $(cat "$STATUS"), expected exit=$expected"
}

# After the program has ended: a command typed into the shell must be echoed
# and run, with the line discipline back in canonical mode with echo, and
# with every setting as it was before the program ran.
check_terminal_back() {
  type_text "stty -a | grep -ow -e '-\\?icanon' -e '-\\?echo' | tr '\\n' ' '; echo back-\$((1+1))"
  press Enter
  wait_any_row "icanon echo back-2" || {
    FAILURE="terminal not given back: ${FAILURE}"
    return 1
  }
  local before after
  before=$(cat "$WORK/$CASE.stty-before" 2>/dev/null)
  after=$(cat "$WORK/$CASE.stty-after" 2>/dev/null)
  [ -n "$before" ] && [ "$before" = "$after" ] ||
    fail "terminal settings not restored: stty -g was '$before' before, '$after' after"
}

# Compares a file with the expected bytes: check_file FILE EXPECTED-FILE.
check_file() {
  if [ ! -f "$1" ]; then
    fail "$(basename "$1") was not written"
    return 1
  fi
  if ! cmp -s "$1" "$2"; then
    DETAIL="$(
      cmp "$1" "$2" 2>&1
      echo "sizes: $(stat -c %s "$1") bytes, expected $(stat -c %s "$2")"
      if [ "$(stat -c %s "$1")" -le 512 ]; then
        echo "got:" && od -c "$1"
        echo "expected:" && od -c "$2"
      fi
    )"
    fail "$(basename "$1") differs from the expected bytes"
    return 1
  fi
}

# The files of the case directory, one name a line, sorted.
dir_listing() { (cd "$DIR" && LC_ALL=C ls -A); }

# The opening screen up to the prompt, for a directory whose listing row
# is ROW4: opening_rows ROW4 [ANSWER]
opening_rows() {
  OPENING=("" "$TITLE" "" "$1" "$FREE" "$PROMPT${2:+ $2}")
}
