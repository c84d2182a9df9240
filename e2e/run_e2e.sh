#!/usr/bin/env bash
# End-to-end tests of htm2txt as a user meets it: the built program runs in
# a real terminal (a tmux pane of 80 x 25) in a temporary directory with
# real files; keys are typed with send-keys, the screen is read back with
# capture-pane and compared row by row, and the files are compared byte for
# byte.
#
# Usage: e2e/run_e2e.sh PATH-TO-htm2txt
#
# The frame that runs a case (tmux server, launcher, screen and file checks)
# is e2e/lib.sh.
#
# Prints one line per case and, last, "N passed, N failed"; exits non-zero
# when any case failed. Cases that need something the machine cannot give
# (an immutable file, a full disk) say "skip" and count in neither number.
set -u

SUITE=e2e
# shellcheck source=e2e/lib.sh
source "$(dirname "$0")/lib.sh"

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
  if [ "$(id -u)" -eq 0 ] && chattr +i "$DIR/page.txt" 2>/dev/null; then
    IMMUTABLE+=("$DIR/page.txt")
  elif ! unprivileged_runner "$DIR/page.htm"; then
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

finish
