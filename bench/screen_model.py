"""A small model of the terminal screen that htm2txt draws on.

The program draws by difference: after the first frame it sends only the
cells that changed, each run of them after a cursor position, with colours
in between. So a text such as the prompt is never sent in one piece, and is
looked for on this model instead, as a user would see it: a grid of rows x
columns that the output is played onto.

What is modelled is what the program sends (see platform/terminal/screen_renderer.cpp
and platform/terminal/terminal_linux.cpp): cursor positions (CSI row;col H or f),
erasing the screen (CSI 2J) or a line (CSI K), CR, LF, backspace, and
glyphs, as UTF-8 or one byte each; the other sequences (colours, modes,
the cursor's look) change no cell and are skipped. Wrapping is off while
the program draws cells, so a glyph in the last column stays there.
"""
import codecs
import re

SEQUENCE = re.compile(r"\x1b(?:\[([0-9;?]*)[ -/]*([@-~])|[@-Z\\-_])")


class Screen:
    def __init__(self, rows=25, columns=80):
        self.rows = rows
        self.columns = columns
        self.cells = [[" "] * columns for _ in range(rows)]
        self.row = 0
        self.column = 0
        self.decoder = codecs.getincrementaldecoder("utf-8")("replace")
        self.pending = ""  # an escape sequence cut off at the end of a read

    def feed(self, data: bytes) -> None:
        text = self.pending + self.decoder.decode(data)
        self.pending = ""
        at = 0
        while at < len(text):
            escape = text.find("\x1b", at)
            if escape < 0:
                escape = len(text)
            for character in text[at:escape]:
                self._put(character)
            if escape == len(text):
                break
            match = SEQUENCE.match(text, escape)
            if match is None:
                if len(text) - escape < 32:
                    self.pending = text[escape:]
                    break
                at = escape + 1  # not a sequence this model knows
                continue
            if match.group(2):
                self._control(match.group(1), match.group(2))
            at = match.end()

    def _put(self, character: str) -> None:
        if character == "\r":
            self.column = 0
        elif character == "\n":
            self.row = min(self.row + 1, self.rows - 1)
        elif character == "\b":
            self.column = max(self.column - 1, 0)
        elif character >= " ":
            self.cells[self.row][self.column] = character
            self.column = min(self.column + 1, self.columns - 1)

    def _control(self, parameters: str, final: str) -> None:
        numbers = [int(p) if p.isdigit() else 0 for p in parameters.split(";")] if parameters else []
        if final in "Hf":
            row = numbers[0] if numbers and numbers[0] else 1
            column = numbers[1] if len(numbers) > 1 and numbers[1] else 1
            self.row = min(row, self.rows) - 1
            self.column = min(column, self.columns) - 1
        elif final == "J" and not parameters.startswith("?"):
            mode = numbers[0] if numbers else 0
            first, last = {0: (self.row + 1, self.rows), 1: (0, self.row)}.get(mode, (0, self.rows))
            for r in range(first, last):
                self.cells[r] = [" "] * self.columns
            if mode in (0, 1):
                self._erase_in_row(mode)
        elif final == "K":
            self._erase_in_row(numbers[0] if numbers else 0)

    def _erase_in_row(self, mode: int) -> None:
        row = self.cells[self.row]
        first, last = {0: (self.column, self.columns), 1: (0, self.column + 1)}.get(mode, (0, self.columns))
        for c in range(first, last):
            row[c] = " "

    def text(self, row: int) -> str:
        """Row `row` (from 0), without the blanks at its end."""
        return "".join(self.cells[row]).rstrip(" ")

    def shows(self, text: str) -> bool:
        """Whether some row holds `text`."""
        return any(text in self.text(r) for r in range(self.rows))
