#!/usr/bin/env python3
"""The look's check on small QML snippets: which numbers it counts as raw sizes and which it leaves, the
marker that lets a fixed size stand, the symbols it refuses, and its baseline that only goes down."""
import importlib.util
import pathlib
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
SCRIPT = HERE.parent.parent / "scripts" / "lint-look.py"
found = importlib.util.spec_from_file_location("lint_look", SCRIPT)
lint = importlib.util.module_from_spec(found)
found.loader.exec_module(lint)


def raw(snippet):
    return [(r.kind, r.prop, r.value) for r in lint.scan(snippet)]


class RawSizesTest(unittest.TestCase):
    def test_what_counts_as_a_raw_size(self):
        cases = [
            # a size given as a number, in every kind of size
            ("Rectangle { width: 40 }", [("size", "width", "40")]),
            ("Row { spacing: 6 }", [("space", "spacing", "6")]),
            ("Item { anchors.leftMargin: 14 }", [("space", "anchors.leftMargin", "14")]),
            ("Rectangle { radius: 10 }", [("radius", "radius", "10")]),
            ("Text { font.pixelSize: 12 }", [("type", "font.pixelSize", "12")]),
            ("Text { font.weight: Font.DemiBold }", [("weight", "font.weight", "Font.DemiBold")]),
            ("Text { font.bold: true }", [("weight", "font.bold", "true")]),
            ("Symbol { size: 15 }", [("symbol", "size", "15")]),
            ("Rectangle { border.width: 2 }", [("line", "border.width", "2")]),
            ("Shadow { blur: 24; offsetY: 8 }", [("elevation", "blur", "24"), ("elevation", "offsetY", "8")]),
            ("Item { x: 10; y: 4 }", [("space", "x", "10"), ("space", "y", "4")]),
            ("Item {\n    readonly property real inset: 14\n}", [("space", "inset", "14")]),
            # each number of an expression is one, the factors and divisors none
            ("Item { implicitWidth: label.implicitWidth + 24 }", [("size", "implicitWidth", "24")]),
            ("Item { width: compact ? 12 : 18 }", [("size", "width", "12"), ("size", "width", "18")]),
            ("Item { height: Math.max(label.height, 16) + 14 }", [("size", "height", "16"), ("size", "height", "14")]),
            ("Item { width: parent.width * 0.62; radius: height / 2 }", []),
            ("Item { width: 2 * Look.space.l }", []),
            # nothing, a hairline and a half are no choice on a scale
            ("Item { x: 0; y: -1; width: 1; height: 0.5 }", []),
            # what reads from the look
            ("Row { spacing: Look.space.s; height: Look.sizes.control }", []),
            ("Text { font: Look.type.body.font }", []),
            ("Text { font.weight: Look.type.strong }", []),
            # properties that are no size at all
            ("Item { opacity: 0.45; z: 2; scale: 1.5; rotation: 180 }", []),
            ("NumberAnimation { duration: 350; easing.type: Easing.OutBack; loops: 3 }", []),
            ("Text { lineHeight: 1.1; maximumLineCount: 2 }", []),
            ("Repeater { model: 5 }", []),
            # a colour's numbers, an index
            ("Rectangle { border.width: Qt.alpha(c, 0.5) ? 2 : 3 }", [("line", "border.width", "2"),
                                                                      ("line", "border.width", "3")]),
            ("Item { width: children[2].width }", []),
            # script is no binding
            ("Item {\n    function f() { return 20 }\n    onClicked: { x = 40 }\n}", []),
            # comments and strings hold no sizes
            ("Item { width: w // was 40\n}", []),
            ("Text { text: \"width: 40\" }", []),
            # a binding that goes on over the next line
            ("Item {\n    width: a\n           + 12\n}", [("size", "width", "12")]),
        ]
        for snippet, expected in cases:
            with self.subTest(snippet=snippet):
                self.assertEqual(raw(snippet), expected)

    def test_the_marker_lets_a_fixed_size_stand_on_its_own_line_only(self):
        self.assertEqual(raw("Item {\n    width: 320 // fixed: the window's content\n}"), [])
        self.assertEqual(raw("Item {\n    width: 320 // fixed: the window\n    height: 640\n}"),
                         [("size", "height", "640")])
        self.assertEqual(raw("Item {\n    width: 320 // fixed:\n}"), [("size", "width", "320")], "it says why")

    def test_symbols_past_the_family_are_raw(self):
        cases = [
            ("Image { source: \"qrc:/brand/star.svg\" }", [("symbol", "image", "qrc:/brand/star.svg")]),
            ("Image { source: \"icons/pencil.png\" }", [("symbol", "image", "icons/pencil.png")]),
            ("PathSvg { path: \"M2 12a10 10 0 1 0 20 0\" }", [("symbol", "path", "M2 12a10 10 0 1 0 20 0…")]),
            ("Text { text: \"\u25be\" }", [("symbol", "glyph", "\u25be")]),
            # a glyph among the words of a text is part of them
            ("Text { text: qsTr(\"Press \u2318 to map Ctrl\") }", []),
            ("Symbol { name: \"pencil\" }", []),
        ]
        for snippet, expected in cases:
            with self.subTest(snippet=snippet):
                self.assertEqual(raw(snippet), expected)

    def test_a_symbol_name_the_family_does_not_draw_is_refused(self):
        names = {"pencil", "trash", "trash.fill", "checkmark"}
        cases = [
            ("Symbol { name: \"pencil\" }", []),
            ("Symbol { name: \"pencl\" }", [(1, "pencl")]),
            ("Symbol { name: on ? \"trash.fill\" : \"bin\" }", [(1, "bin")]),
            ("IconButton { symbol: \"bolt.circle\" }", [(1, "bolt.circle")]),
            ("MenuItem { icon.source: SymbolSet.url(\"eraser\") }", [(1, "eraser")]),
            # a name compared with, and a name of something that is no symbol
            ("Symbol { name: state === \"warning\" ? \"checkmark\" : \"trash\" }", []),
            ("Item { name: \"sessionVideo\" }", []),
        ]
        for snippet, expected in cases:
            with self.subTest(snippet=snippet):
                self.assertEqual(lint.unknown_symbols(snippet, names), expected)


class BaselineTest(unittest.TestCase):
    def tree(self, files, baseline):
        root = pathlib.Path(self.enterContext(tempfile.TemporaryDirectory()))
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
        (root / "brand/symbols").mkdir(parents=True, exist_ok=True)
        (root / lint.BASELINE).parent.mkdir(parents=True, exist_ok=True)
        (root / lint.BASELINE).write_text(baseline)
        return root

    def run_check(self, root, *args):
        done = subprocess.run([sys.executable, str(SCRIPT), *args, str(root)], capture_output=True, text=True)
        return done.returncode, done.stdout

    def test_a_count_may_not_grow_and_a_fallen_one_must_be_lowered(self):
        two = "Item { width: 40; height: 20 }\n"
        cases = [
            ({"controller/ui/deck/A.qml": two}, "2 controller/ui/deck/A.qml\n", 0, ""),
            ({"controller/ui/deck/A.qml": two}, "1 controller/ui/deck/A.qml\n", 1, "2 raw sizes, 1 allowed"),
            ({"controller/ui/deck/A.qml": two}, "", 1, "2 raw sizes, 0 allowed"),
            ({"controller/ui/deck/A.qml": two}, "3 controller/ui/deck/A.qml\n", 1, "lower it"),
            ({"agent/shell/qml/B.qml": "Item { width: Look.space.s }\n"}, "1 agent/shell/qml/B.qml\n", 1, "lower it"),
            ({"agent/shell/qml/B.qml": "Item {}\n"}, "", 0, ""),
        ]
        for files, baseline, code, said in cases:
            with self.subTest(files=files, baseline=baseline):
                got, out = self.run_check(self.tree(files, baseline))
                self.assertEqual(got, code, out)
                self.assertIn(said, out)

    def test_lowering_never_raises(self):
        root = self.tree({"controller/ui/deck/A.qml": "Item { width: 40 }\n",
                          "controller/ui/deck/B.qml": "Item { width: 40; height: 20; x: 8 }\n",
                          "controller/ui/deck/C.qml": "Item { width: 4 }\n"},
                         "3 controller/ui/deck/A.qml\n2 controller/ui/deck/B.qml\n")
        self.assertEqual(self.run_check(root, "--lower")[0], 0)
        self.assertEqual(lint.read_baseline(root / lint.BASELINE), {"controller/ui/deck/A.qml": 1,
                                                                    "controller/ui/deck/B.qml": 2})
        self.assertEqual(self.run_check(root)[0], 1, "B and C still hold more than they may")


if __name__ == "__main__":
    unittest.main()
