#!/usr/bin/env bash
# The fault matrix on Linux: htm2txt in a real terminal (a tmux pane of
# 80 x 25) meets the faults that this machine can really produce: a full
# disk (a small tmpfs, a file-size limit), a directory or file system it may
# not write, an output name that leads to the input file, an HTML file
# removed or cut short while it is read, a hangup of the terminal, an
# interrupt and a termination request.
#
# Usage: e2e/fault_matrix.sh PATH-TO-htm2txt
#
# Every case checks what the program shows, the text file byte for byte
# (exactly what was written before the fault; where the moment of the fault
# depends on timing, a prefix of the complete text that ends where one of
# the program's write requests ended), the HTML file against a copy, the
# exit status, and that the terminal is given back as it was (a typed
# command is echoed and run; stty -g is the same before and after).
#
# The large files of the timing cases are sized so that one conversion
# takes about two seconds with the binary under test (a first conversion
# measures its speed); the case acts as soon as the text file has started
# to grow. A case that found the conversion already ended says so after
# its "ok" and checks what still holds.
#
# Prints one line per case and, last, "N passed, N failed"; exits non-zero
# when any case failed. Cases that need something the machine cannot give
# (a mount, an unprivileged user) say "skip" and count in neither number.
set -u
SUITE=faults
# shellcheck source=e2e/lib.sh
source "$(dirname "$0")/lib.sh"

# ---------------------------------------------------------------------------
# Helpers of the fault cases.

# Whether process PID is gone: ended and reaped, or left as a zombie.
process_gone() {
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null) || return 0
  [ "${state%% *}" = Z ]
}

# Waits up to 5 s for process PID to be gone.
wait_gone() {
  local i
  for ((i = 0; i < 100; i++)); do
    process_gone "$1" && return 0
    sleep 0.05
  done
  LEFTOVERS+=("$1")
  fail "the program (process $1) was still running 5 s after $2"
}

# The program's run up to the answer typed at the prompt and Enter:
# answer NAME LISTING-ROW
answer() {
  opening_rows "$2" "$1"
  wait_row 6 "$PROMPT" || return
  type_text "$1"
  wait_row 6 "$PROMPT $1" || return
  press Enter
}

# The run of a case whose fault stops the program with a report on row 8:
# the report, the exit status 0, the screen, the cursor after the report.
expect_report() {
  local i ended=0
  # Up to 10 s; a program that has ended gets half a second more to show it.
  for ((i = 0; i < 200 && ended < 10; i++)); do
    capture
    row_matches "${SCREEN[7]-}" "$1" && break
    [ -s "$STATUS" ] && ended=$((ended + 1))
    sleep 0.05
  done
  if ! row_matches "${SCREEN[7]-}" "$1"; then
    screen_dump
    fail "row 8 never showed '$1' ($(cat "$STATUS" 2>/dev/null || echo "the program still runs"))"
    return
  fi
  wait_exit || return
  check_screen "${OPENING[@]}" "" "$1" || return
  check_cursor 8 $((${#1} + 1))
}

# ---------------------------------------------------------------------------
# A full disk. The page has a first line whose text has a chosen length,
# then lines of 98 text bytes in a tag; each gives 100 bytes of text file
# with its CR LF. The first line's length puts the end of the room at a
# chosen place in the lines after it.

# Writes page.htm for ROOM bytes of room that run out CUT bytes into one of
# the 100-byte lines (0 to 99), and its complete text file, whole.txt.
page_for_room() {
  local room=$1 cut=$2 head fill
  head=$(((room - 2 - cut) % 100))
  [ "$head" -le 0 ] && head=$((head + 100))
  head=$(head -c "$head" /dev/zero | tr '\0' 'h')
  fill=$(head -c 88 /dev/zero | tr '\0' 'd')
  local count=$((room / 100 + 20))
  {
    printf '<h1>%s</h1>\r\n' "$head"
    seq -f "<p>line %04.0f $fill</p>"$'\r' "$count"
  } >"$DIR/page.htm"
  {
    printf '%s\r\n' "$head"
    seq -f "line %04.0f $fill"$'\r' "$count"
  } >"$WORK/whole.txt"
}

# The byte of FILE at OFFSET, spelled as in the tables below.
byte_at() {
  local byte
  byte=$(od -An -c -j "$2" -N 1 "$1" | tr -d ' ')
  case $byte in
    '\r') echo CR ;;
    '\n') echo LF ;;
    *) echo "$byte" ;;
  esac
}

# Runs the conversion of page.htm with ROOM bytes of room and checks the
# report of the write that met the full disk at SITE, and that the text file
# holds exactly the bytes that fit: expect_full_disk ROOM SITE FIRST-LOST
# [PREFIX]. FIRST-LOST is the first byte that must not fit (a check of the
# page itself).
expect_full_disk() {
  local room=$1 site=$2 lost=$3 prefix=${4:-}
  [ "$(byte_at "$WORK/whole.txt" "$room")" = "$lost" ] ||
    fail "test page: the byte after the room is '$(byte_at "$WORK/whole.txt" "$room")', not '$lost'" ||
    return
  cp "$DIR/page.htm" "$WORK/page.htm"
  head -c "$room" "$WORK/whole.txt" >"$WORK/expected.txt"
  start_program "$prefix"
  answer page "$(entries page .htm)" || return
  expect_report "Error 61 at pgm-ctr: $site" || return
  check_file "$DIR/page.txt" "$WORK/expected.txt" || return
  check_file "$DIR/page.htm" "$WORK/page.htm"
}

# Where the room ends, one row per case: name, room on a tmpfs in pages,
# room under a file-size limit in bytes, how far into a 100-byte line the
# room ends (or - at the first write), the call site of the write that
# meets the full disk, the first byte that does not fit.
FULL_DISK_CUTS=(
  # name          pages bytes  cut site lost
  first_write     0     0      -   560  h
  mid_line        40    70050  50  560  d
  before_line_end 2     5000   98  564  CR
  inside_line_end 3     777    99  564  LF
  after_line_end  20    20480  0   560  l
)
CUT_NAME="" CUT_PAGES="" CUT_BYTES="" CUT_AT="" CUT_SITE="" CUT_LOST=""

# The room on a tmpfs: a filler file takes all but CUT_PAGES pages.
case_full_tmpfs() {
  mount -t tmpfs -o size=1m,mode=755 tmpfs "$DIR" 2>/dev/null || {
    skip "cannot mount a tmpfs"
    return
  }
  MOUNTS+=("$DIR")
  local page room free
  page=$(stat -f -c %S "$DIR")
  room=$((CUT_PAGES * page))
  page_for_room "$room" "${CUT_AT/-/0}"
  free=$(($(stat -f -c '%a * %S' "$DIR")))
  head -c $((free - room)) /dev/zero >"$DIR/filler"
  free=$(($(stat -f -c '%a * %S' "$DIR")))
  [ "$free" -eq "$room" ] || fail "the tmpfs has $free bytes free, not $room" || return
  expect_full_disk "$room" "$CUT_SITE" "$CUT_LOST"
}

# The room under a file-size limit of exactly CUT_BYTES bytes. Writing past
# the limit also sends SIGXFSZ; here the program starts with it ignored.
case_file_size_limit() {
  page_for_room "$CUT_BYTES" "${CUT_AT/-/0}"
  local RUNNER="prlimit --fsize=$CUT_BYTES:$CUT_BYTES"
  expect_full_disk "$CUT_BYTES" "$CUT_SITE" "$CUT_LOST" "trap '' XFSZ"
}

# The same limit with SIGXFSZ at its default, as a plain "ulimit -f" in a
# shell leaves it: the program must still see a full disk and end by itself.
case_file_size_limit_default_signal() {
  page_for_room 70050 50
  local RUNNER="prlimit --fsize=70050:70050"
  expect_full_disk 70050 560 d
}

# ---------------------------------------------------------------------------
# The text file cannot be opened for writing: nothing is created or
# changed. expect_refused REPORT, with page.htm in the case's directory.
expect_refused() {
  local files
  files=$(dir_listing)
  cp "$DIR/page.htm" "$WORK/page.htm"
  start_program
  answer page "$(entries page .htm)" || return
  expect_report "$1" || return
  [ "$(dir_listing)" = "$files" ] || fail "files after the run: $(dir_listing | tr '\n' ' ')" || return
  check_file "$DIR/page.htm" "$WORK/page.htm"
}

# A directory the program's user may read but not write (EACCES).
case_read_only_directory() {
  write_lines "$DIR/page.htm" "<p>a page</p>"
  chmod 555 "$DIR"
  local RUNNER
  unprivileged_runner "$DIR/page.htm" || {
    skip "no unprivileged user to run the program as"
    return
  }
  expect_refused "Error 75 at pgm-ctr: 268"
}

# A file system mounted read-only, which stops root too (EROFS): with no
# text file yet, and with an old one that must stay as it is.
case_read_only_file_system() {
  mount -t tmpfs -o size=64k,mode=755 tmpfs "$DIR" 2>/dev/null || {
    skip "cannot mount a tmpfs"
    return
  }
  MOUNTS+=("$DIR")
  write_lines "$DIR/page.htm" "<p>a page</p>"
  mount -o remount,ro "$DIR" 2>/dev/null || {
    skip "cannot make the tmpfs read-only"
    return
  }
  expect_refused "Error 70 at pgm-ctr: 268"
}

case_read_only_file_system_old_text() {
  mount -t tmpfs -o size=64k,mode=755 tmpfs "$DIR" 2>/dev/null || {
    skip "cannot mount a tmpfs"
    return
  }
  MOUNTS+=("$DIR")
  write_lines "$DIR/page.htm" "<p>a page</p>"
  write_lines "$DIR/page.txt" "an older text"
  cp "$DIR/page.txt" "$WORK/old.txt"
  mount -o remount,ro "$DIR" 2>/dev/null || {
    skip "cannot make the tmpfs read-only"
    return
  }
  expect_refused "Error 70 at pgm-ctr: 268" || return
  check_file "$DIR/page.txt" "$WORK/old.txt"
}

# The output name leads to the input file.
case_text_file_links_to_page() {
  write_lines "$DIR/page.htm" "<p>a page</p>" "second line"
  ln -s page.htm "$DIR/page.txt"
  expect_refused "Error 75 at pgm-ctr: 268" || return
  [ "$(readlink "$DIR/page.txt")" = page.htm ] || fail "page.txt is no longer the link to page.htm"
}

case_text_file_is_hard_link_to_page() {
  write_lines "$DIR/page.htm" "<p>a page</p>" "second line"
  ln "$DIR/page.htm" "$DIR/page.txt"
  expect_refused "Error 75 at pgm-ctr: 268" || return
  [ "$DIR/page.txt" -ef "$DIR/page.htm" ] || fail "page.txt is no longer a link to page.htm"
}

# ---------------------------------------------------------------------------
# Large files, for faults while the conversion runs. Each line of big.htm
# has 30 bytes and CR LF, and gives 23 bytes of text and CR LF, so that the
# program's requests end at known places: after 23 or 25 bytes of each 25.

BIG_PAGE_LINE='<i>%09.0f</i> lines of text'
BIG_TEXT_LINE='%09.0f lines of text'
BIG_LINES=4000000 # until the first conversion has measured the speed

# Writes lines 1 to COUNT of FORMAT, each ended by CR LF and RECORD bytes
# long, into FILE, in four parts at once: numbered_lines FORMAT RECORD COUNT FILE
numbered_lines() {
  local format=$1 record=$2 count=$3 file=$4 p first last pids=()
  : >"$file"
  for ((p = 0; p < 4; p++)); do
    first=$((p * count / 4 + 1)) last=$(((p + 1) * count / 4))
    seq -f "$format"$'\r' "$first" "$last" |
      dd of="$file" bs=1M seek=$(((first - 1) * record)) oflag=seek_bytes conv=notrunc status=none &
    pids+=($!)
  done
  wait "${pids[@]}"
}

# big.htm with COUNT lines in the work directory, and big.txt, its
# complete text file.
make_big_files() {
  numbered_lines "$BIG_PAGE_LINE" 32 "$1" "$WORK/big.htm"
  numbered_lines "$BIG_TEXT_LINE" 25 "$1" "$WORK/big.txt"
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# A whole conversion of a large file, timed: it sets BIG_LINES so that one
# conversion of the timing cases' file takes about two seconds (16 MB to
# 320 MB).
case_large_file() {
  local lines=524288 start elapsed
  make_big_files "$lines"
  cp "$WORK/big.htm" "$DIR/big.htm"
  start_program
  answer big "$(entries big .htm)" || return
  start=$(now_ms)
  wait_exit 0 120 || return
  elapsed=$(($(now_ms) - start))
  check_screen "${CLOSING[@]}" || return
  check_file "$DIR/big.txt" "$WORK/big.txt" || return
  check_file "$DIR/big.htm" "$WORK/big.htm" || return
  local rate=$((lines * 1000 / (elapsed > 0 ? elapsed : 1))) # lines a second
  BIG_LINES=$((rate * 2))
  [ "$BIG_LINES" -ge 524288 ] || BIG_LINES=524288
  [ "$BIG_LINES" -le 10000000 ] || BIG_LINES=10000000
  NOTE="$((lines * 32 / 1048576)) MB in $elapsed ms; the timing cases use $((BIG_LINES * 32 / 1048576)) MB"
}

BIG_READY=""
RUNNING="" # whether the conversion still ran when the case acted

size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }

# The launcher's "exit=N" once it is there, waiting up to SECONDS; nothing
# when the program has not ended by then.
ended_status() {
  local i
  for ((i = 0; i < $1 * 20; i++)); do
    [ -s "$STATUS" ] && break
    sleep 0.05
  done
  cat "$STATUS" 2>/dev/null
}

# Starts the conversion of a fresh copy of big.htm and waits (up to 10 s)
# until big.txt has grown past 64 KB or the program has ended.
start_big_conversion() {
  if [ -z "$BIG_READY" ]; then
    make_big_files "$BIG_LINES"
    BIG_READY=1
  fi
  cp "$WORK/big.htm" "$DIR/big.htm"
  start_program
  answer big "$(entries big .htm)" || return
  local i
  for ((i = 0; i < 500; i++)); do
    [ "$(size_of "$DIR/big.txt")" -gt 65536 ] && return 0
    [ -s "$STATUS" ] && return 0
    sleep 0.02
  done
  screen_dump
  fail "big.txt did not grow"
}

# Notes, right before the case acts, whether the conversion still runs.
note_running() {
  if [ -s "$STATUS" ]; then
    RUNNING=""
    NOTE="the conversion had ended before the case acted; the invariants were checked"
  else
    RUNNING=1
  fi
}

# The text file of a conversion stopped at some moment: a prefix of the
# complete text that ends where a request ended, after a line's text (23 of
# each 25 bytes) or after its CR LF. check_stopped_text FILE [LINE-END]
# With LINE-END, it must end after a CR LF.
check_stopped_text() {
  local file=$1 size whole
  [ -f "$file" ] || fail "$(basename "$file") was not written" || return
  size=$(size_of "$file")
  whole=$(size_of "$WORK/big.txt")
  [ "$size" -le "$whole" ] || fail "$(basename "$file") has $size bytes, more than the $whole of the complete text" || return
  case $((size % 25)) in
    0) ;;
    23) [ -z "${2:-}" ] || fail "$(basename "$file") has $size bytes: it ends after a text, before its CR LF" || return ;;
    *) fail "$(basename "$file") has $size bytes: it ends inside a request" || return ;;
  esac
  if ! cmp -s -n "$size" "$file" "$WORK/big.txt"; then
    DETAIL=$(cmp -n "$size" "$file" "$WORK/big.txt" 2>&1)
    fail "$(basename "$file") is not a prefix of the complete text"
  fi
}

# Linux keeps a removed file readable while it is open: the conversion
# runs to its end.
case_removed_while_read() {
  start_big_conversion || return
  note_running
  rm "$DIR/big.htm"
  wait_exit 0 120 || return
  check_screen "${CLOSING[@]}" || return
  check_file "$DIR/big.txt" "$WORK/big.txt" || return
  [ "$(dir_listing)" = big.txt ] || fail "files after the run: $(dir_listing | tr '\n' ' ')"
}

# Cut to half its length (whole pages) while it is read: the conversion
# ends at the new end of the data like at any end, with every line before
# it; when the program had read past the cut already, it ends further on.
case_truncated_while_read() {
  start_big_conversion || return
  local cut lines_kept
  cut=$(($(size_of "$DIR/big.htm") / 2 / 4096 * 4096))
  note_running
  truncate -s "$cut" "$DIR/big.htm"
  wait_exit 0 120 || return
  check_screen "${CLOSING[@]}" || return
  check_stopped_text "$DIR/big.txt" line-end || return
  lines_kept=$(($(size_of "$DIR/big.txt") / 25))
  if [ -n "$RUNNING" ] && [ "$lines_kept" -ne $((cut / 32)) ]; then
    if [ "$lines_kept" -lt $((cut / 32)) ]; then
      fail "big.txt has $lines_kept lines; the $((cut / 32)) lines before the cut were there to read"
      return
    fi
    NOTE="the program had read past the cut before it was made; big.txt is a longer prefix"
  fi
  [ "$(size_of "$DIR/big.htm")" -eq "$cut" ] && cmp -s -n "$cut" "$DIR/big.htm" "$WORK/big.htm" ||
    fail "big.htm changed beyond the cut"
}

# A termination signal while the program waits at the prompt: it ends with
# the signal, creates nothing, and gives the terminal back.
# SIGNAL is HUP (the terminal goes away: its tmux session is killed), INT
# or TERM (sent to the program).
SIGNAL=""
signal_number() { kill -l "$1"; }

case_signal_at_prompt() {
  write_lines "$DIR/page.htm" "<p>a page</p>"
  cp "$DIR/page.htm" "$WORK/page.htm"
  start_program
  opening_rows "$(entries page .htm)" page
  wait_row 6 "$PROMPT" || return
  type_text page
  wait_row 6 "$PROMPT page" || return
  local pid
  pid=$(program_pid)
  [ -n "$pid" ] || fail "no process id of the program" || return
  if [ "$SIGNAL" = HUP ]; then
    tmx kill-session -t "=$CASE"
    PANE_GONE=1
    wait_gone "$pid" "its terminal went away" || return
  else
    kill "-$SIGNAL" "$pid"
    wait_exit $((128 + $(signal_number "$SIGNAL"))) 5 || return
    check_screen "${OPENING[@]}" || return
    check_cursor 6 53 || return
  fi
  [ "$(dir_listing)" = page.htm ] || fail "files after the run: $(dir_listing | tr '\n' ' ')" || return
  check_file "$DIR/page.htm" "$WORK/page.htm"
}

# The same signal while the conversion runs: the program is gone within a
# few seconds, with every line it had written in big.txt.
case_signal_during_conversion() {
  start_big_conversion || return
  local pid
  pid=$(program_pid)
  [ -n "$pid" ] || fail "no process id of the program" || return
  note_running
  if [ "$SIGNAL" = HUP ]; then
    tmx kill-pane -t "=$CASE:"
    PANE_GONE=1
    wait_gone "$pid" "its terminal went away" || return
  else
    kill "-$SIGNAL" "$pid"
    local status want="exit=$((128 + $(signal_number "$SIGNAL")))"
    status=$(ended_status 5)
    if [ "$status" = exit=0 ]; then
      # It ended by itself before the signal came: a whole conversion.
      check_screen "${CLOSING[@]}" || return
      check_file "$DIR/big.txt" "$WORK/big.txt" || return
      [ -n "$NOTE" ] || NOTE="the conversion ended before the signal came; the invariants were checked"
    elif [ -z "$status" ]; then
      LEFTOVERS+=("$pid")
      screen_dump
      fail "the program did not end within 5 s of SIG$SIGNAL"
      return
    else
      [ "$status" = "$want" ] || fail "exit status: $status, expected $want" || return
      check_screen "${OPENING[@]}" || return
    fi
  fi
  check_stopped_text "$DIR/big.txt" || return
  check_file "$DIR/big.htm" "$WORK/big.htm" || return
  local size whole
  size=$(size_of "$DIR/big.txt") whole=$(size_of "$WORK/big.txt")
  if [ "$size" -eq "$whole" ]; then
    [ -n "$NOTE" ] || NOTE="the conversion ran to its end before the signal took effect"
  else
    NOTE="stopped after $((size / 25)) of $((whole / 25)) lines"
  fi
}

# Runs a case and removes its directory after it (the large files).
run_case_and_tidy() {
  run_case "$@"
  rm -rf "${WORK:?}/$1"
}

# ---------------------------------------------------------------------------

for ((row = 0; row < ${#FULL_DISK_CUTS[@]}; row += 6)); do
  read -r CUT_NAME CUT_PAGES CUT_BYTES CUT_AT CUT_SITE CUT_LOST <<<"${FULL_DISK_CUTS[*]:row:6}"
  run_case "full_tmpfs_$CUT_NAME" case_full_tmpfs
done
for ((row = 0; row < ${#FULL_DISK_CUTS[@]}; row += 6)); do
  read -r CUT_NAME CUT_PAGES CUT_BYTES CUT_AT CUT_SITE CUT_LOST <<<"${FULL_DISK_CUTS[*]:row:6}"
  run_case "file_size_limit_$CUT_NAME" case_file_size_limit
done
run_case file_size_limit_default_signal case_file_size_limit_default_signal

run_case read_only_directory case_read_only_directory
run_case read_only_file_system case_read_only_file_system
run_case read_only_file_system_old_text case_read_only_file_system_old_text
run_case text_file_links_to_page case_text_file_links_to_page
run_case text_file_is_hard_link_to_page case_text_file_is_hard_link_to_page

for SIGNAL in HUP INT TERM; do
  run_case "sig${SIGNAL,,}_at_prompt" case_signal_at_prompt
done

run_case_and_tidy large_file case_large_file
run_case_and_tidy removed_while_read case_removed_while_read
run_case_and_tidy truncated_while_read case_truncated_while_read
for SIGNAL in HUP INT TERM; do
  run_case_and_tidy "sig${SIGNAL,,}_during_conversion" case_signal_during_conversion
done

finish
