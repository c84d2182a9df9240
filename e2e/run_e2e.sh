#!/usr/bin/env bash
# End-to-end tests of htm2txt as a user meets it: the built program runs in
# a real terminal (a tmux pane of 80 x 25) in a temporary directory with
# real files; keys are typed with send-keys, the screen is read back with
# capture-pane and compared row by row, and the files are compared byte for
# byte.
#
# Usage: e2e/run_e2e.sh PATH-TO-htm2txt
#
# Each case starts its own tmux session on a private server. The pane runs a
# small launcher: cd into the case's directory, run the program, write its
# exit status to a file, then hand the terminal to an interactive shell with
# an empty prompt, so that the cursor stays where the program left it and a
# typed command shows whether the terminal was given back usable.
#
# Prints one line per case and, last, "N passed, N failed"; exits non-zero
# when any case failed. Cases that need something the machine cannot give
# (an immutable file, a full disk) say "skip" and count in neither number.
set -u

if [ $# -ne 1 ] || [ ! -x "$1" ]; then
  echo "usage: $0 PATH-TO-htm2txt" >&2
  exit 2
fi
BINARY="$(realpath "$1")"
REPO="$(cd "$(dirname "$0")/.." && pwd)"
if ! command -v tmux >/dev/null; then
  echo "tmux is missing (./test.sh installs it)"
  echo "0 passed, 1 failed"
  exit 1
fi

export TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8
SOCKET="htm2txt-e2e-$$"
WORK="$(mktemp -d /tmp/htm2txt-e2e.XXXXXX)"
chmod 755 "$WORK" # an unprivileged user must reach the case directories
MOUNTS=()
IMMUTABLE=()
SOCKET_PATH=""

tmx() { tmux -L "$SOCKET" "$@"; }

cleanup() {
  tmx kill-server >/dev/null 2>&1
  [ -n "$SOCKET_PATH" ] && rm -f "$SOCKET_PATH"
  local f m i
  for f in "${IMMUTABLE[@]}"; do chattr -i "$f" 2>/dev/null; done
  for m in "${MOUNTS[@]}"; do
    # The shells of the killed panes may still be leaving the directory.
    for ((i = 0; i < 50; i++)); do
      umount "$m" 2>/dev/null && break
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
OUTLOG=""   # the program's standard output when redirected
FAILURE=""  # first failure of the case
DETAIL=""   # screen or file dump shown under a failure
SKIPPED=""  # reason when the case cannot run here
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
  FAILURE="" DETAIL="" SKIPPED=""
  DIR="$WORK/$CASE"
  STATUS="$WORK/$CASE.status"
  OUTLOG="$WORK/$CASE.out"
  mkdir -p "$DIR"
  chmod 755 "$DIR"
  WIDTH=80
  # Every case ends with the program ended; the shell must then have a
  # usable terminal.
  if "$2"; then
    check_terminal_back
  elif [ -z "$FAILURE" ] && [ -z "$SKIPPED" ]; then
    fail "the case stopped early"
  fi
  tmx kill-session -t "=$CASE" >/dev/null 2>&1
  if [ -n "$SKIPPED" ]; then
    echo "skip $CASE: $SKIPPED"
  elif [ -z "$FAILURE" ]; then
    PASSED=$((PASSED + 1))
    echo "ok   $CASE"
  else
    FAILED=$((FAILED + 1))
    echo "FAIL $CASE: $FAILURE"
    [ -n "$DETAIL" ] && printf '%s\n' "$DETAIL" | sed 's/^/     | /'
  fi
  return 0
}

# Starts the program for the case: start_program [PREFIX [REDIRECT]]
# PREFIX runs before it in the launcher's shell (e.g. a ulimit); REDIRECT
# (e.g. '> file') applies to the program's standard output. The launcher
# runs the program through RUNNER when that is set (e.g. setpriv ...), in a
# terminal of WIDTH columns and 25 rows.
RUNNER=""
WIDTH=80
start_program() {
  local prefix=${1:-} redirect=${2:-}
  local launcher="$WORK/$CASE.launch"
  rm -f "$STATUS"
  cat >"$launcher" <<EOF
#!/bin/sh
cd '$DIR' || exit 1
$prefix
$RUNNER '$BINARY' $redirect
echo "exit=\$?" > '$STATUS'
PS1= ENV= exec sh -i
EOF
  chmod 755 "$launcher"
  tmx new-session -d -s "$CASE" -x "$WIDTH" -y 25 "$launcher"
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

# Waits up to 10 s for the program to end, then checks its exit status 0.
wait_exit() {
  local i
  for ((i = 0; i < 200; i++)); do
    [ -s "$STATUS" ] && break
    sleep 0.05
  done
  if [ ! -s "$STATUS" ]; then
    screen_dump
    fail "the program did not end"
    return 1
  fi
  [ "$(cat "$STATUS")" = "exit=0" ] || fail "exit status: $(cat "$STATUS"), expected exit=0"
}

# After the program has ended: a command typed into the shell must be echoed
# and run, with the line discipline back in canonical mode with echo.
check_terminal_back() {
  type_text "stty -a | grep -ow -e '-\\?icanon' -e '-\\?echo' | tr '\\n' ' '; echo back-\$((1+1))"
  press Enter
  wait_any_row "icanon echo back-2" || {
    FAILURE="terminal not given back: ${FAILURE}"
    return 1
  }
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

# ---------------------------------------------------------------------------
# The cases.

case_opening_screen() {
  write_lines "$DIR/index.htm" "<p>home</p>"
  write_lines "$DIR/about.htm" "about"
  write_lines "$DIR/LINKS.HTM" "links"
  write_lines "$DIR/readme.txt" "not listed"
  start_program
  opening_rows "$(entries LINKS .HTM about .htm index .htm)"
  wait_row 6 "$PROMPT" || return
  check_screen "${OPENING[@]}" || return
  check_cursor 6 49 || return
  type_text "about"
  press Enter
  wait_exit
}

case_conversion() {
  # An existing text file is emptied and rewritten.
  write_lines "$DIR/index.txt" "an older text file, longer than the new one will be" "x" "y" "z"
  write_lines "$DIR/index.htm" \
    "<html><head><title>Test page</title></head>" \
    "<body><p class=\"intro\"" \
    "   id=\"first\">Hello, <b>world</b>!</p>" \
    "<!-- a comment" \
    "     across lines -->" \
    "fish &amp; chips &lt;3 a > b" \
    "" \
    "	tab and trailing blanks  " \
    "</body></html>"
  printf 'last line without a line end <i>x</i>' >>"$DIR/index.htm"
  write_lines "$WORK/expected.txt" \
    "Test page" \
    "" \
    "Hello, world!" \
    "" \
    "" \
    "fish &amp; chips &lt;3 a  b" \
    "" \
    "	tab and trailing blanks  " \
    "" \
    "last line without a line end x"
  start_program
  wait_row 6 "$PROMPT" || return
  type_text "index"
  wait_row 6 "$PROMPT index" || return
  press Enter
  wait_row 17 "$UPGRADES" || return
  wait_exit || return
  check_screen "${CLOSING[@]}" || return
  check_cursor 18 1 || return
  check_file "$DIR/index.txt" "$WORK/expected.txt"
}

case_no_htm_file() {
  write_lines "$DIR/readme.txt" "no pages here"
  start_program
  wait_row 5 "Error 53 at pgm-ctr: 159" || return
  wait_exit || return
  check_screen "" "$TITLE" "" "" "Error 53 at pgm-ctr: 159" || return
  check_cursor 5 25
}

case_missing_htm_file() {
  write_lines "$DIR/page.htm" "a page"
  start_program
  opening_rows "$(entries page .htm)" nothere
  wait_row 6 "$PROMPT" || return
  type_text "nothere"
  press Enter
  wait_row 8 "Error 53 at pgm-ctr: 233" || return
  wait_exit || return
  check_screen "${OPENING[@]}" "" "Error 53 at pgm-ctr: 233" || return
  check_cursor 8 25 || return
  [ "$(dir_listing)" = "page.htm" ] || fail "files after the run: $(dir_listing | tr '\n' ' ')"
}

case_empty_answer() {
  write_lines "$DIR/page.htm" "a page"
  start_program
  opening_rows "$(entries page .htm)"
  wait_row 6 "$PROMPT" || return
  press Enter
  wait_row 8 "Error 53 at pgm-ctr: 233" || return
  wait_exit || return
  check_screen "${OPENING[@]}" "" "Error 53 at pgm-ctr: 233" || return
  [ "$(dir_listing)" = "page.htm" ] || fail "files after the run: $(dir_listing | tr '\n' ' ')"
}

case_read_only_text_file() {
  write_lines "$DIR/page.htm" "<p>a page</p>"
  write_lines "$DIR/page.txt" "kept as it is"
  cp "$DIR/page.txt" "$WORK/expected.txt"
  chmod 444 "$DIR/page.txt"
  # Permission bits do not stop root: make the file immutable, or else run
  # the program as an unprivileged user.
  RUNNER=""
  if [ "$(id -u)" -ne 0 ]; then
    : # the permission bits are enough
  elif chattr +i "$DIR/page.txt" 2>/dev/null; then
    IMMUTABLE+=("$DIR/page.txt")
  elif setpriv --reuid=nobody --regid=nogroup --clear-groups \
    test -x "$BINARY" -a -r "$DIR/page.htm" 2>/dev/null; then
    RUNNER="setpriv --reuid=nobody --regid=nogroup --clear-groups"
  elif runuser -u nobody -- test -x "$BINARY" -a -r "$DIR/page.htm" 2>/dev/null; then
    RUNNER="runuser -u nobody --"
  else
    skip "no way to make page.txt unwritable for the program"
    return
  fi
  start_program
  RUNNER=""
  opening_rows "$(entries page .htm)" page
  wait_row 6 "$PROMPT" || return
  type_text "page"
  press Enter
  wait_row 8 "Error 75 at pgm-ctr: 268" || return
  wait_exit || return
  check_screen "${OPENING[@]}" "" "Error 75 at pgm-ctr: 268" || return
  check_file "$DIR/page.txt" "$WORK/expected.txt"
}

# Names rejected at one of the two opens, one program run per row: what is
# typed, then the report. Nothing is created or changed.
REJECTED_NAMES=(
  "pa*e" "Error 64 at pgm-ctr: 233"
  "pa?e" "Error 64 at pgm-ctr: 233"
  "missing/page" "Error 76 at pgm-ctr: 233"
  "d:page" "Error 68 at pgm-ctr: 233"
  "scrn:" "Error 54 at pgm-ctr: 233"
  "kybd:" "Error 54 at pgm-ctr: 268"
  "dir" "Error 75 at pgm-ctr: 268"
)

case_rejected_names() {
  write_lines "$DIR/page.htm" "a page"
  write_lines "$DIR/dir.htm" "its text file is a directory"
  mkdir "$DIR/dir.txt"
  local files i name report
  files="$(dir_listing)"
  for ((i = 0; i < ${#REJECTED_NAMES[@]}; i += 2)); do
    name=${REJECTED_NAMES[i]} report=${REJECTED_NAMES[i + 1]}
    tmx kill-session -t "=$CASE" >/dev/null 2>&1
    start_program
    opening_rows "$(entries dir .htm page .htm)" "$name"
    {
      wait_row 6 "$PROMPT" &&
        type_text "$name" && press Enter &&
        wait_row 8 "$report" &&
        wait_exit &&
        check_screen "${OPENING[@]}" "" "$report" &&
        { [ "$(dir_listing)" = "$files" ] || fail "files after the run: $(dir_listing | tr '\n' ' ')"; } &&
        # (run_case checks the terminal after the last row)
        { [ $((i + 2)) -ge ${#REJECTED_NAMES[@]} ] || check_terminal_back; }
    } || {
      FAILURE="typed '$name': $FAILURE"
      return 1
    }
  done
}

case_path_in_name() {
  # A directory typed in front of the name holds both files.
  mkdir "$DIR/pages"
  write_lines "$DIR/top.htm" "listed"
  write_lines "$DIR/pages/inner.htm" "<p>inside</p>"
  write_lines "$WORK/expected.txt" "inside"
  start_program
  wait_row 6 "$PROMPT" || return
  type_text "pages/inner"
  press Enter
  wait_row 17 "$UPGRADES" || return
  wait_exit || return
  check_file "$DIR/pages/inner.txt" "$WORK/expected.txt" || return
  [ "$(dir_listing | tr '\n' ' ')" = "pages top.htm " ] ||
    fail "files after the run: $(dir_listing | tr '\n' ' ')"
}

case_lf_line_ends() {
  # LF alone ends no line: the page is one line, and its LFs stay in it.
  printf 'one <b>\nline</b> only\n' >"$DIR/lf.htm"
  printf 'one \nline only\n\r\n' >"$WORK/expected.txt"
  start_program
  wait_row 6 "$PROMPT" || return
  type_text "lf"
  press Enter
  wait_row 17 "$UPGRADES" || return
  wait_exit || return
  check_file "$DIR/lf.txt" "$WORK/expected.txt"
}

case_narrow_terminal() {
  # Fewer than 80 columns: the program works with 40. Texts that do not fit
  # wrap; one that fits a row but not its rest starts on the next row.
  WIDTH=40
  write_lines "$DIR/a.htm" "<p>A</p>"
  write_lines "$DIR/b.htm" "b"
  write_lines "$DIR/c.htm" "c"
  write_lines "$WORK/expected.txt" "A"
  start_program
  wait_row 9 "sion!:?" || return
  check_screen "" "HTM2TXT: HTML to plain text converter -" "strips all tags" "" \
    "$(entries a .htm b .htm)" "$(entries c .htm)" "$FREE" \
    "Enter the HTM filename with NO HTM exten" "sion!:?" || return
  check_cursor 9 9 || return
  type_text "a"
  press Enter
  wait_exit || return
  check_screen "" "" "" "" "" "" "" "" "" "" "Your text file is ready..." "" "" "$SEND" "" \
    "The htm2txt project, via its repository" "issue list." "" \
    "Include your e-mail address so we can se" "nd you any upgrades!!" || return
  check_cursor 21 1 || return
  check_file "$DIR/a.txt" "$WORK/expected.txt"
}

case_escape_and_backspace() {
  write_lines "$DIR/page.htm" "<h1>Title</h1>" "body"
  write_lines "$WORK/expected.txt" "Title" "body"
  start_program
  wait_row 6 "$PROMPT" || return
  type_text "abc"
  wait_row 6 "$PROMPT abc" || return
  press Escape
  wait_row 6 "$PROMPT" || return
  check_cursor 6 49 || return
  # Backspace on the empty line changes nothing.
  press BSpace
  type_text "pagx"
  wait_row 6 "$PROMPT pagx" || return
  press BSpace
  wait_row 6 "$PROMPT pag" || return
  check_cursor 6 52 || return
  # Left arrow removes the last byte as Backspace does.
  type_text "z"
  wait_row 6 "$PROMPT pagz" || return
  press Left
  wait_row 6 "$PROMPT pag" || return
  type_text "e"
  wait_row 6 "$PROMPT page" || return
  press Enter
  wait_row 17 "$UPGRADES" || return
  wait_exit || return
  check_screen "${CLOSING[@]}" || return
  check_file "$DIR/page.txt" "$WORK/expected.txt"
}

case_over_long_line() {
  local long
  long="$(head -c 40000 /dev/zero | tr '\0' 'x')"
  write_lines "$DIR/long.htm" "first <b>line</b>" "$long" "third"
  write_lines "$WORK/expected.txt" "first line"
  start_program
  opening_rows "$(entries long .htm)" long
  wait_row 6 "$PROMPT" || return
  type_text "long"
  press Enter
  wait_row 8 "Error 15 at pgm-ctr: 287" || return
  wait_exit || return
  check_screen "${OPENING[@]}" "" "Error 15 at pgm-ctr: 287" || return
  check_file "$DIR/long.txt" "$WORK/expected.txt"
}

case_full_disk() {
  # 400 lines of 98 bytes and CR LF, no tags: the text file would be a copy
  # of the 40,000-byte page. On a tmpfs of 64 KB, 24,576 bytes fit; under
  # the file-size limit, 12,288 or 24,576.
  local prefix="" line i lines=()
  line="$(head -c 98 /dev/zero | tr '\0' 'd')"
  for ((i = 0; i < 400; i++)); do lines+=("$line"); done
  if mount -t tmpfs -o size=64k,mode=755 tmpfs "$DIR" 2>/dev/null; then
    MOUNTS+=("$DIR")
    write_lines "$DIR/full.htm" "${lines[@]}"
  else
    write_lines "$DIR/full.htm" "${lines[@]}"
    # Writes beyond the file-size limit fail like a full disk.
    if ! (trap '' XFSZ && ulimit -f 24) 2>/dev/null; then
      skip "neither a small tmpfs nor a file-size limit is available"
      return
    fi
    prefix="trap '' XFSZ; ulimit -f 24"
  fi
  local room
  if [ -z "$prefix" ]; then
    room=$(($(stat -f -c '%a' "$DIR") * $(stat -f -c '%S' "$DIR")))
  else
    # The unit of ulimit -f is the launcher shell's (512 or 1024 bytes).
    sh -c "$prefix; head -c 100000 /dev/zero > '$WORK/probe'" 2>/dev/null
    room=$(stat -c %s "$WORK/probe")
  fi
  cp "$DIR/full.htm" "$WORK/whole.txt"
  head -c "$room" "$WORK/whole.txt" >"$WORK/expected.txt"
  # The write that meets the full disk is the text (site 560) unless the
  # room ends inside a line end (564).
  local site=560
  [ $((room % 100)) -ge 98 ] && site=564
  start_program "$prefix"
  opening_rows "$(entries full .htm)" full
  wait_row 6 "$PROMPT" || return
  type_text "full"
  press Enter
  wait_row 8 "Error 61 at pgm-ctr: $site" || return
  wait_exit || return
  check_screen "${OPENING[@]}" "" "Error 61 at pgm-ctr: $site" || return
  check_file "$DIR/full.txt" "$WORK/expected.txt"
}

case_standard_output_redirected() {
  write_lines "$DIR/page.htm" "<p>a</p>"
  write_lines "$WORK/expected.txt" "a"
  start_program "" "> '$OUTLOG'"
  opening_rows "$(entries page .htm)" page
  wait_row 6 "$PROMPT" || return
  type_text "page"
  wait_row 6 "$PROMPT page" || return
  check_screen "${OPENING[@]}" || return
  [ -f "$OUTLOG" ] && [ ! -s "$OUTLOG" ] || fail "standard output is not empty: $(head -c 200 "$OUTLOG")" || return
  press Enter
  wait_row 17 "$UPGRADES" || return
  wait_exit || return
  check_screen "${CLOSING[@]}" || return
  [ ! -s "$OUTLOG" ] || fail "standard output is not empty: $(head -c 200 "$OUTLOG")" || return
  check_file "$DIR/page.txt" "$WORK/expected.txt"
}

case_lower_case_name() {
  write_lines "$DIR/Report.HTM" "<title>Q3</title>" "Sales rose."
  write_lines "$WORK/expected.txt" "Q3" "Sales rose."
  start_program
  opening_rows "$(entries Report .HTM)" report
  wait_row 6 "$PROMPT" || return
  type_text "report"
  press Enter
  wait_row 17 "$UPGRADES" || return
  wait_exit || return
  check_file "$DIR/report.txt" "$WORK/expected.txt" || return
  [ "$(dir_listing | tr '\n' ' ')" = "Report.HTM report.txt " ] ||
    fail "files after the run: $(dir_listing | tr '\n' ' ')"
}

case_short_name() {
  write_lines "$DIR/notes.html" "<p>long</p>" "name"
  write_lines "$DIR/other.htm" "other"
  write_lines "$WORK/expected.txt" "long" "name"
  start_program
  opening_rows "$(entries notes .htm other .htm)" notes
  wait_row 6 "$PROMPT" || return
  type_text "notes"
  wait_row 6 "$PROMPT notes" || return
  check_screen "${OPENING[@]}" || return
  press Enter
  wait_row 17 "$UPGRADES" || return
  wait_exit || return
  check_file "$DIR/notes.txt" "$WORK/expected.txt"
}

case_glyph_name() {
  # A host name with é: the listing shows it, and typing it finds the file.
  write_lines "$DIR/café.htm" "<b>crème</b> brûlée"
  write_lines "$WORK/expected.txt" "crème brûlée"
  start_program
  opening_rows "$(entries café .htm)" café
  wait_row 6 "$PROMPT" || return
  type_text "café"
  wait_row 6 "$PROMPT café" || return
  check_screen "${OPENING[@]}" || return
  press Enter
  wait_row 17 "$UPGRADES" || return
  wait_exit || return
  check_file "$DIR/café.txt" "$WORK/expected.txt"
}

case_bundled_examples() {
  cp "$REPO"/examples/* "$DIR"/
  write_lines "$WORK/expected.txt" \
    "" \
    "" \
    "This page is called notes.html: its extension has four letters." \
    "The listing shows it by its short name, notes.htm, and typing" \
    "notes at the prompt opens it. The text goes to notes.txt." \
    "" \
    ""
  start_program
  opening_rows "$(entries index .htm notes .htm tea .htm)" notes
  wait_row 6 "$PROMPT" || return
  type_text "notes"
  wait_row 6 "$PROMPT notes" || return
  check_screen "${OPENING[@]}" || return
  press Enter
  wait_row 17 "$UPGRADES" || return
  wait_exit || return
  check_file "$DIR/notes.txt" "$WORK/expected.txt"
}

run_case opening_screen case_opening_screen
run_case conversion case_conversion
run_case no_htm_file case_no_htm_file
run_case missing_htm_file case_missing_htm_file
run_case empty_answer case_empty_answer
run_case read_only_text_file case_read_only_text_file
run_case rejected_names case_rejected_names
run_case escape_and_backspace case_escape_and_backspace
run_case over_long_line case_over_long_line
run_case full_disk case_full_disk
run_case standard_output_redirected case_standard_output_redirected
run_case lower_case_name case_lower_case_name
run_case short_name case_short_name
run_case glyph_name case_glyph_name
run_case bundled_examples case_bundled_examples
run_case path_in_name case_path_in_name
run_case lf_line_ends case_lf_line_ends
run_case narrow_terminal case_narrow_terminal

echo "$PASSED passed, $FAILED failed"
[ "$FAILED" -eq 0 ]
