#!/usr/bin/env python3
"""Writes the benchmark's HTML files, deterministically (a fixed seed).

  make_html.py normal FILE MEGABYTES   pages of ordinary markup: CR LF line
                                       ends, lines of about 70 bytes, tags
                                       and comments over several lines
  make_html.py long FILE MEGABYTES     minified markup: CR LF lines of about
                                       30,000 bytes, each below 32,750
  make_html.py short FILE MEGABYTES    minified markup cut into lines of 10
                                       bytes with their CR LF, tags running
                                       across the cuts
  make_html.py comment FILE MEGABYTES  one comment across the file: a "<!--"
                                       on its fifth line, the "-->" a few
                                       lines before the end, lines of text
                                       of about 70 bytes (with no ">") in
                                       between

A megabyte here is 1,000,000 bytes; the file is cut at a line end at or just
past the size asked for.
"""
import random
import sys

WORDS = (
    "the quick brown fox jumps over lazy dog lorem ipsum dolor sit amet "
    "consectetur adipiscing elit sed do eiusmod tempor incididunt labore "
    "dolore magna aliqua enim minim veniam quis nostrud exercitation ullamco "
    "laboris nisi aliquip commodo consequat duis aute irure reprehenderit "
    "voluptate velit esse cillum fugiat nulla pariatur excepteur sint "
    "occaecat cupidatat non proident sunt culpa officia deserunt mollit anim "
    "price order account search contact about news archive page table "
    "result value number report update download privacy terms help"
).split()
ENTITIES = ["&amp;", "&nbsp;", "&lt;", "&gt;", "&quot;", "&#169;", "&eacute;", "&#8212;", "&mdash;"]
ACCENTED = ["caf\xe9", "na\xefve", "\xfcber", "se\xf1or", "r\xe9sum\xe9"]  # Latin-1 bytes
INLINE = ["b", "i", "em", "strong", "span", "code", "small", "a", "abbr"]
BLOCK = ["p", "div", "li", "td", "th", "h2", "h3", "dd", "dt", "blockquote"]
CLASSES = ["nav", "main", "footer", "item", "row", "col-md-4", "btn btn-primary", "note", "x"]


class Maker:
    def __init__(self, seed):
        self.r = random.Random(seed)

    def words(self, low, high):
        r = self.r
        out = []
        for _ in range(r.randint(low, high)):
            w = r.choice(WORDS)
            x = r.random()
            if x < 0.04:
                w = r.choice(ENTITIES)
            elif x < 0.06:
                w = r.choice(ACCENTED)
            elif x < 0.09:
                w = w.capitalize() + ","
            out.append(w)
        return " ".join(out)

    def attributes(self):
        r = self.r
        attrs = []
        if r.random() < 0.5:
            attrs.append('class="%s"' % r.choice(CLASSES))
        if r.random() < 0.2:
            attrs.append('id="s%d"' % r.randint(1, 9999))
        if r.random() < 0.1:
            attrs.append('style="color:#%06x;margin:0 %dpx"' % (r.randint(0, 0xFFFFFF), r.randint(0, 20)))
        return "".join(" " + a for a in attrs)

    def inline(self):
        r = self.r
        tag = r.choice(INLINE)
        if tag == "a":
            return '<a href="/%s/%s-%d.html"%s>%s</a>' % (
                r.choice(WORDS), r.choice(WORDS), r.randint(1, 999), self.attributes(), self.words(1, 4))
        return "<%s%s>%s</%s>" % (tag, self.attributes(), self.words(1, 4), tag)

    def content(self, low, high):
        r = self.r
        parts = []
        for _ in range(r.randint(low, high)):
            parts.append(self.inline() if r.random() < 0.35 else self.words(3, 7))
        return " ".join(parts)

    def block_lines(self):
        """One piece of a page, as its lines."""
        r = self.r
        indent = " " * (2 * r.randint(0, 4))
        x = r.random()
        if x < 0.50:
            tag = r.choice(BLOCK)
            return [indent + "<%s%s>%s</%s>" % (tag, self.attributes(), self.content(2, 3), tag)]
        if x < 0.62:
            return [indent + self.words(8, 14)]
        if x < 0.70:
            # A tag whose attributes run over several lines.
            return [indent + '<img src="/img/%s-%d.png"' % (r.choice(WORDS), r.randint(1, 999)),
                    indent + '     alt="%s"' % self.words(2, 5),
                    indent + '     width="%d" height="%d">' % (r.randint(16, 800), r.randint(16, 600))]
        if x < 0.76:
            lines = [indent + "<!-- " + self.words(3, 8)]
            for _ in range(r.randint(0, 2)):
                lines.append(indent + "     " + self.words(6, 11))
            lines[-1] += " -->"
            return lines
        if x < 0.82:
            return [indent + "<tr%s>" % self.attributes(),
                    indent + "  <td>%s</td><td>%d%s</td>" % (self.words(2, 5), r.randint(0, 99999), r.choice(ENTITIES)),
                    indent + "</tr>"]
        if x < 0.86:
            return [indent + "<script>",
                    indent + "  if (a < b && c > d) { count = count + %d; }" % r.randint(1, 99),
                    indent + "</script>"]
        if x < 0.92:
            tag = r.choice(["ul", "ol", "div", "section", "table"])
            return [indent + "<%s%s>" % (tag, self.attributes())] if r.random() < 0.5 else [indent + "</%s>" % tag]
        if x < 0.96:
            return [indent + '<input type="text" name="%s" value="%s">' % (r.choice(WORDS), self.words(1, 3))]
        return [""]

    def minified(self):
        """Markup of a whole page part with no line ends in it."""
        r = self.r
        tag = r.choice(BLOCK)
        return "<%s%s>%s</%s>" % (tag, self.attributes(), self.content(1, 3), tag)


def write_normal(path, size):
    maker = Maker(1)
    pool = ["\r\n".join(maker.block_lines()) + "\r\n" for _ in range(20000)]
    rng = random.Random(2)
    head = "<!DOCTYPE html>\r\n<html>\r\n<head><title>Benchmark page</title></head>\r\n<body>\r\n"
    written = 0
    with open(path, "wb") as out:
        out.write(head.encode("latin-1"))
        written += len(head)
        while written < size:
            chunk = "".join(rng.choices(pool, k=2000)).encode("latin-1")
            out.write(chunk)
            written += len(chunk)


def write_long(path, size, line_length=30000, longest=32749):
    maker = Maker(3)
    pool = [maker.minified() for _ in range(5000)]
    rng = random.Random(4)
    written = 0
    with open(path, "wb") as out:
        while written < size:
            target = rng.randint(line_length - 1500, line_length + 1500)
            pieces, length = [], 0
            while length < target:
                piece = rng.choice(pool)
                if length + len(piece) > longest:
                    break
                pieces.append(piece)
                length += len(piece)
            line = ("".join(pieces) + "\r\n").encode("latin-1")
            out.write(line)
            written += len(line)


def write_short(path, size, line_length=10):
    maker = Maker(5)
    text = line_length - 2
    # A stream of markup of a length that the lines divide, cut into lines.
    stream = "".join(maker.minified() for _ in range(4000))
    stream = stream[:len(stream) - len(stream) % text]
    block = "".join(stream[i:i + text] + "\r\n" for i in range(0, len(stream), text)).encode("latin-1")
    lines = size // line_length + (size % line_length > 0)
    per_block = len(block) // line_length
    with open(path, "wb") as out:
        for _ in range(lines // per_block):
            out.write(block)
        out.write(block[:(lines % per_block) * line_length])


def write_comment(path, size):
    maker = Maker(6)
    pool = [maker.words(8, 14) + "\r\n" for _ in range(20000)]
    tail = "".join("\r\n".join(maker.block_lines()) + "\r\n" for _ in range(20))
    head = ("<!DOCTYPE html>\r\n<html>\r\n<head><title>Benchmark page</title></head>\r\n<body>\r\n"
            "<!-- the draft, left out for now\r\n")
    end = "     end of the draft -->\r\n" + tail
    rng = random.Random(7)
    written = len(head) + len(end)
    with open(path, "wb") as out:
        out.write(head.encode("latin-1"))
        while written < size:
            chunk = "".join(rng.choices(pool, k=2000)).encode("latin-1")
            out.write(chunk)
            written += len(chunk)
        out.write(end.encode("latin-1"))


WRITERS = {"normal": write_normal, "long": write_long, "short": write_short, "comment": write_comment}


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in WRITERS:
        sys.exit(__doc__)
    size = int(float(sys.argv[3]) * 1000000)
    WRITERS[sys.argv[1]](sys.argv[2], size)


if __name__ == "__main__":
    main()
