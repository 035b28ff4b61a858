#!/usr/bin/env python3
"""Lists the sizes and symbols a QML file chooses for itself instead of taking them from the shared look.

Both programs draw with one look (brand/look, the QML module Dovrel.Look): a scale of space on a 4 px grid,
a type scale, named corners and elevations, the sizes the design fixes, and one family of symbols. A number
given to a size (a width or height, a position, a spacing, margin, padding or inset, a corner, a type size
or weight, a line's width, a shadow's blur or offset), a literal image path, a symbol drawn from path data
and a glyph character standing in for a symbol are each one raw size, unless their line carries the marker
`// fixed: <why>` saying why the number is this one and no step of the look.

Not sizes: 0, 1, -1 and any number between (nothing, a hairline, a half); a factor or divisor (`* 0.6`,
`/ 2`); an index; the numbers of a colour (`Qt.rgba`, `Qt.alpha`); and properties that are no size at all
(opacity, z, scale, rotation, durations, counts, easing, line heights, model data). Glyphs inside `qsTr`
are the words of a text, not symbols.

A file may hold no more raw sizes than the baseline list (scripts/look-baseline.txt) grants it, and when it
holds fewer the list must be lowered to match, so the count only goes down until none are left.
    lint-look.py <source root>                 the check against the baseline
    lint-look.py --list <source root>          every raw size, one a line
    lint-look.py --survey <source root>        how often each value is chosen, by kind
    lint-look.py --lower <source root>         lowers the baseline to the counts found (never raises one)
"""
import collections
import pathlib
import re
import sys

# The QML of both programs and of the shared look; the look's own scales are where numbers belong.
ROOTS = ("brand/look", "controller/ui", "agent/shell/qml")
SCALE_FILES = {f"brand/look/{name}.qml" for name in ("LookPalette", "LookSpace", "LookType", "LookTypeRole",
                                                     "LookRadius", "LookElevation", "LookShadow", "LookLine",
                                                     "LookSymbolSizes", "LookSizes")}
BASELINE = "scripts/look-baseline.txt"
MARKER = re.compile(r"//\s*fixed:\s*\S")

# What kind of size a property is, by the last part of its name; a property no rule names is no size.
KINDS = [
    ("type", re.compile(r"^(pixelSize|pointSize)$")),
    ("weight", re.compile(r"^(weight|bold)$")),
    ("radius", re.compile(r"(?i)(radius|corner|radiusX|radiusY)$")),
    ("line", re.compile(r"^(strokeWidth|lineWidth)$")),
    ("elevation", re.compile(r"^(blur|spread|offsetX|offsetY|shadowOffset|glowRadius)$")),
    ("symbol", re.compile(r"^(size|symbolSize|iconSize)$")),
    ("space", re.compile(r"(?i)(spacing|margins?|padding|insets?|offset|gap|indent|^x$|^y$|^startX$|^startY$|"
                         r"^centerX$|^centerY$)$")),
    ("size", re.compile(r"(?i)(width|height|extent|band|thickness)$")),
]
# Calls whose numbers are a colour's, never a size.
COLOUR_CALL = re.compile(r"\bQt\.(?:rgba|hsla|hsva|alpha|darker|lighter|tint|color)\s*\(")
NUMBER = re.compile(r"(?<![\w.])(\d+\.?\d*|\.\d+)(?![\w.])")
IMAGE_PATH = re.compile(r"\.(?:svg|png|jpe?g)$|^(?:qrc:|:/|image://)", re.IGNORECASE)
PATH_DATA = re.compile(r"^\s*[Mm]\s*-?[\d.]")
# Characters drawn as a symbol: arrows, technical signs, shapes, dingbats and pictographs.
GLYPH = re.compile("[\u2190-\u21ff\u2300-\u23ff\u25a0-\u25ff\u2600-\u27bf\u2900-\u297f\u2b00-\u2bff"
                   "\U0001f300-\U0001faff]")
PROPERTY = re.compile(r"(?:(?:readonly|default|required)\s+)*property\s+[\w<>.]+\s+(\w+)\s*:")
BINDING = re.compile(r"([A-Za-z_][\w.]*)\s*:(?!:)")
HANDLER = re.compile(r"(?:^|(?<=[{;\s]))on[A-Z]\w*\s*:\s*(?:function\s*\w*\s*\([^)]*\)\s*)?\{")
FUNCTION = re.compile(r"\bfunction\s+\w+\s*\([^)]*\)\s*(?::\s*[\w<>]+\s*)?\{")
OBJECT = re.compile(r"([A-Z][\w.]*)\s*\{")
SYMBOL_TYPES = {"Symbol", "ErrorMark"}
SYMBOL_NAME = re.compile(r"^[a-z0-9]+(?:\.[a-z0-9]+)*$")
OPENERS, CLOSERS = "([{", ")]}"


class Raw:
    """One raw size: where it is, what kind of size, the property and the value chosen."""

    def __init__(self, line, kind, prop, value):
        self.line, self.kind, self.prop, self.value = line, kind, prop, value

    def __repr__(self):
        return f"{self.line}: {self.kind} {self.prop}: {self.value}"


# Properties whose names read like a size but hold a factor or a count.
NOT_SIZES = {"lineHeight", "minimumSize", "maximumLineCount", "lineCount"}


def kind_of(prop):
    last = prop.split(".")[-1]
    if last in NOT_SIZES:
        return None
    if prop.endswith("border.width"):
        return "line"
    for kind, rule in KINDS:
        if rule.search(last):
            return kind
    return None


def blank_comments_and_strings(text):
    """The text with comments blanked and strings' insides blanked, and the strings (offset, content)."""
    out, strings, i, n = list(text), [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out[i:end] = " " * (end - i)
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out[i:end] = [ch if ch == "\n" else " " for ch in text[i:end]]
            i = end
        elif c in "\"'`":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            strings.append((i, text[i + 1:j]))
            out[i + 1:j] = [ch if ch == "\n" else "_" for ch in text[i + 1:j]]
            i = j + 1
        else:
            i += 1
    return "".join(out), strings


def matching(code, start):
    """The offset just past the bracket that closes the one at `start`."""
    depth = 0
    for i in range(start, len(code)):
        if code[i] in OPENERS:
            depth += 1
        elif code[i] in CLOSERS:
            depth -= 1
            if depth == 0:
                return i + 1
    return len(code)


def blank_scripts(code):
    """Functions and signal handlers are script, not bindings: blanked, lines kept."""
    for rule in (FUNCTION, HANDLER):
        while True:
            m = rule.search(code)
            if not m:
                break
            end = matching(code, m.end() - 1)
            code = code[:m.start()] + "".join(ch if ch == "\n" else " " for ch in code[m.start():end]) + code[end:]
    return code


def value_end(code, start):
    """Where a binding's value that starts at `start` ends: a `;`, the enclosing `}`, or the end of its
    line, unless the expression goes on over the next one."""
    depth, i, n = 0, start, len(code)
    while i < n:
        c = code[i]
        if c in OPENERS:
            depth += 1
        elif c in CLOSERS:
            if depth == 0:
                return i
            depth -= 1
        elif depth == 0 and c == ";":
            return i
        elif depth == 0 and c == "\n":
            before = code[start:i].rstrip()
            after = code[i + 1:].lstrip(" \t")
            if before.endswith(("?", ":", "+", "-", "*", "/", "&&", "||", ",", "(")) or after[:1] in "?:+-*/&|.":
                i += 1
                continue
            return i
        i += 1
    return n


def counted_numbers(value):
    """The numbers of a size binding's value that are sizes."""
    while True:
        m = COLOUR_CALL.search(value)
        if not m:
            break
        end = matching(value, m.end() - 1)
        value = value[:m.start()] + " " * (end - m.start()) + value[end:]
    found = []
    for m in NUMBER.finditer(value):
        if abs(float(m.group(1))) <= 1:
            continue
        before = value[:m.start()].rstrip()[-1:]
        after = value[m.end():].lstrip()[:1]
        if before in ("*", "/", "[", "%") or after in ("*", "/", "]"):
            continue
        found.append(m.group(1))
    return found


class Parsed:
    """A QML file's text read for its bindings: comments and strings blanked, scripts set aside."""

    def __init__(self, text):
        self.lines = text.splitlines()
        self.code, self.strings = blank_comments_and_strings(text)
        self.code = blank_scripts(self.code)
        self.objects = []
        for m in OBJECT.finditer(self.code):
            if self.code[:m.start()].rstrip()[-1:] != ".":
                self.objects.append((m.end() - 1, matching(self.code, m.end() - 1), m.group(1)))

    def line_of(self, offset):
        return self.code.count("\n", 0, offset) + 1

    def marked(self, first, last):
        return any(MARKER.search(self.lines[k - 1]) for k in range(first, last + 1) if k - 1 < len(self.lines))

    def type_at(self, offset):
        """The type of the innermost object declared around `offset`."""
        inside = [(open_, kind) for open_, close, kind in self.objects if open_ < offset < close]
        return max(inside)[1] if inside else None

    def bindings(self):
        """Each binding and property declaration: (offset, property, value's start, value's end)."""
        starts = [(m.start(), m.group(1), m.end()) for m in PROPERTY.finditer(self.code)]
        for m in BINDING.finditer(self.code):
            before = self.code[:m.start()].rstrip(" \t")[-1:]
            if before in ("", "{", ";", "\n") and not re.match(r"(?:readonly|default|required|property)\b",
                                                                 m.group(1)):
                starts.append((m.start(), m.group(1), m.end()))
        for start, prop, value_start in sorted(starts):
            yield start, prop, value_start, value_end(self.code, value_start)


def scan(text):
    """Every raw size of one QML file's text, in the order they stand."""
    qml, found = Parsed(text), []
    for start, prop, value_start, end in qml.bindings():
        value = qml.code[value_start:end].strip()
        first, last = qml.line_of(start), qml.line_of(max(start, end - 1))
        kind = kind_of(prop)
        if kind is None or re.match(r"^[A-Z][\w.]*\s*\{", value) or qml.marked(first, last):
            continue
        if kind == "weight":
            if prop.split(".")[-1] == "bold" and value.startswith("true") or "Font." in value \
                    or NUMBER.search(value):
                found.append(Raw(first, kind, prop, value))
            continue
        for number in counted_numbers(value):
            found.append(Raw(first, kind, prop, number))

    # Symbols drawn or named past the family: an image's path, an outline's path data, a glyph character.
    for offset, content in qml.strings:
        line = qml.line_of(offset)
        if qml.marked(line, line):
            continue
        before = qml.code[:offset]
        if IMAGE_PATH.search(content.strip()):
            found.append(Raw(line, "symbol", "image", content))
        elif PATH_DATA.match(content) and re.search(r"\bpath\s*:\s*$", before.split("\n")[-1]):
            found.append(Raw(line, "symbol", "path", content[:24] + "…"))
        elif GLYPH.search(content) and not re.search(r"qsTr\s*\(\s*$", before):
            found.append(Raw(line, "symbol", "glyph", content))
    return sorted(found, key=lambda r: r.line)


def family(root):
    """The names the family of symbols draws: its drawings, and each also spelled with ".fill"."""
    drawn = {path.stem for path in (root / "brand/symbols").glob("*.svg")}
    return drawn | {name + ".fill" for name in drawn}


def unknown_symbols(text, names):
    """The symbol names a file gives that the family does not draw, as (line, name): the literal names
    of a Symbol's `name`, of any `symbol` property, and of `SymbolSet.url`."""
    qml, given = Parsed(text), []
    for start, prop, value_start, end in qml.bindings():
        last = prop.split(".")[-1]
        if last == "symbol" or (last == "name" and qml.type_at(start) in SYMBOL_TYPES):
            given += [(offset, content) for offset, content in qml.strings if value_start <= offset < end]
    for m in re.finditer(r"SymbolSet\.url\(\s*(?=\")", qml.code):
        given += [(offset, content) for offset, content in qml.strings if offset == m.end()]
    # A literal compared with (`state === "warning"`) is no name given.
    compared = [offset for offset, content in given
                if qml.code[:offset].rstrip().endswith("=")
                or re.match(r"\s*[=!]=", qml.code[offset + len(content) + 2:])]
    return [(qml.line_of(offset), name) for offset, name in given
            if offset not in compared and SYMBOL_NAME.match(name) and name not in names]


def qml_files(root):
    for folder in ROOTS:
        for path in sorted((root / folder).rglob("*.qml")):
            rel = path.relative_to(root).as_posix()
            if rel not in SCALE_FILES:
                yield rel, path


def counts(root):
    return {rel: len(scan(path.read_text(encoding="utf-8"))) for rel, path in qml_files(root)}


def read_baseline(path):
    granted = {}
    if path.exists():
        for line in path.read_text(encoding="utf-8").splitlines():
            line = line.split("#")[0].strip()
            if line:
                number, name = line.split(None, 1)
                granted[name] = int(number)
    return granted


def write_baseline(path, granted):
    lines = ["# Raw sizes each QML file may still hold (scripts/lint-look.py): lowered as screens take their",
             "# sizes from the look, never raised. A file not listed may hold none."]
    lines += [f"{n} {name}" for name, n in sorted(granted.items()) if n > 0]
    path.write_text("\n".join(lines) + "\n", encoding="utf-8")


def check(found, granted):
    """The faults of the counts found against the baseline: a count grown, or one fallen but not lowered."""
    faults = []
    for name in sorted(set(found) | set(granted)):
        have, may = found.get(name, 0), granted.get(name, 0)
        if have > may:
            faults.append(f"{name}: {have} raw sizes, {may} allowed: take the new ones from the look "
                          f"(Look.space, Look.type, Look.radius, Look.elevation, Look.sizes, Symbol) or mark "
                          f"a size the design fixes with '// fixed: <why>'")
        elif have < may:
            faults.append(f"{name}: {have} raw sizes, the baseline still grants {may}: lower it in {BASELINE} "
                          f"(lint-look.py --lower)")
    return faults


def main(argv):
    mode = argv[1] if len(argv) > 2 else "--check"
    root = pathlib.Path(argv[-1])
    if mode == "--list":
        for rel, path in qml_files(root):
            for raw in scan(path.read_text(encoding="utf-8")):
                print(f"{rel}:{raw}")
        return 0
    if mode == "--survey":
        by_kind = collections.defaultdict(collections.Counter)
        for rel, path in qml_files(root):
            for raw in scan(path.read_text(encoding="utf-8")):
                by_kind[raw.kind][raw.value] += 1
        for kind, values in sorted(by_kind.items()):
            print(f"{kind} ({sum(values.values())}): " + ", ".join(f"{v}×{n}" for v, n in values.most_common()))
        return 0
    found, baseline = counts(root), root / BASELINE
    granted = read_baseline(baseline)
    if mode == "--lower":
        write_baseline(baseline, {name: min(n, granted.get(name, 0)) for name, n in found.items()})
        return 0
    faults = check(found, granted)
    names = family(root)
    for rel, path in qml_files(root):
        for line, name in unknown_symbols(path.read_text(encoding="utf-8"), names):
            faults.append(f"{rel}:{line}: no symbol of the family is called \"{name}\" (brand/symbols)")
    for fault in faults:
        print(fault)
    print(f"{len(found)} QML files, {sum(found.values())} raw sizes left outside the look, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
