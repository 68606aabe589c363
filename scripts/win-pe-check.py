#!/usr/bin/env python3
"""Checks of the 32-bit kra64.dll read from the file itself.

Parses the PE headers, the export and import tables and the resource
directory, reads dialog resource 103 (DLGTEMPLATEEX) back, and checks with
objdump's symbol table and disassembly that every decorated export is a
stdcall function of the named argument size.

The entry points come from KRA64_ENTRY_POINTS in host/entry_points.h;
--export-names prints their export names, one a line.

Usage: win-pe-check.py <kra64.dll> <objdump> | --export-names
Prints one line per check; exits 1 when any check fails.
"""

import os
import re
import struct
import subprocess
import sys

ENTRY_POINTS_HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host", "entry_points.h")


def read_entry_points(header):
    """[(plain export name, decorated export name, argument bytes)] of every
    row X(result, plain, name, bytes, parameters) of KRA64_ENTRY_POINTS."""
    with open(header, encoding="utf-8") as source:
        rows = re.findall(r"^\s*X\(\s*[^,]+,\s*(\w+),\s*(\w+),\s*(\d+),", source.read(), re.M)
    if not rows:
        raise SystemExit("%s: no entry points found" % header)
    return [(plain, "_%s@%s" % (name, size), int(size)) for plain, name, size in rows]


ENTRY_POINTS = read_entry_points(ENTRY_POINTS_HEADER)

WS_POPUP = 0x80000000
WS_CHILD = 0x40000000
WS_VISIBLE = 0x10000000
WS_CAPTION = 0x00C00000
WS_BORDER = 0x00800000
WS_SYSMENU = 0x00080000
WS_GROUP = 0x00020000
WS_TABSTOP = 0x00010000
DS_MODALFRAME = 0x80
DS_SETFONT = 0x40
DS_FIXEDSYS = 0x08
BS_PUSHBUTTON = 0x0
BS_DEFPUSHBUTTON = 0x1
BS_GROUPBOX = 0x7
BS_AUTORADIOBUTTON = 0x9
ES_LEFT = 0x0
ES_AUTOHSCROLL = 0x80
SS_LEFT = 0x0
SS_PATHELLIPSIS = 0x8000

CHILD = WS_CHILD | WS_VISIBLE

EXPECTED_DIALOG = {
    "helpId": 0,
    "exStyle": 0,
    "style": WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS,
    "rect": (0, 0, 349, 127),
    "menu": "",
    "windowClass": "",
    "caption": "Tavo KRA64(W) Configuration",
    "font": (8, 0, 0, 1, "MS Shell Dlg"),
}

# id, class, caption, style, rectangle, in template order.
EXPECTED_CONTROLS = [
    (1, "Button", "OK", CHILD | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, (292, 106, 50, 14)),
    (1000, "Button", "First USB device", CHILD | BS_AUTORADIOBUTTON, (15, 18, 67, 10)),
    (1001, "Button", "Ethernet device", CHILD | BS_AUTORADIOBUTTON, (15, 34, 67, 10)),
    (1002, "Edit", "", CHILD | ES_LEFT | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, (95, 32, 240, 14)),
    (1003, "Button", "Select file", CHILD | BS_PUSHBUTTON | WS_TABSTOP, (15, 65, 75, 14)),
    (1004, "Static", "", CHILD | SS_LEFT | SS_PATHELLIPSIS | WS_GROUP, (98, 67, 237, 8)),
    (-1, "Button", "Device selection", CHILD | BS_GROUPBOX, (7, 6, 335, 45)),
    (-1, "Button", "Calibration", CHILD | BS_GROUPBOX, (7, 54, 335, 46)),
    (1005, "Button", "Reset", CHILD | BS_PUSHBUTTON | WS_TABSTOP, (15, 81, 75, 14)),
]

CLASS_ATOMS = {0x80: "Button", 0x81: "Edit", 0x82: "Static", 0x83: "ListBox", 0x84: "ScrollBar", 0x85: "ComboBox"}

RT_DIALOG = 5
DIALOG_ID = 103


class PeError(Exception):
    pass


class PeFile:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        if d[:2] != b"MZ":
            raise PeError("no MZ header")
        pe = struct.unpack_from("<I", d, 0x3C)[0]
        if d[pe:pe + 4] != b"PE\0\0":
            raise PeError("no PE signature")
        (self.machine, sections, _, _, _, optional_size, self.characteristics) = struct.unpack_from(
            "<HHIIIHH", d, pe + 4)
        optional = pe + 24
        self.magic = struct.unpack_from("<H", d, optional)[0]
        if self.magic == 0x10B:
            self.image_base = struct.unpack_from("<I", d, optional + 28)[0]
            directory_count = struct.unpack_from("<I", d, optional + 92)[0]
            directories = optional + 96
        elif self.magic == 0x20B:
            self.image_base = struct.unpack_from("<Q", d, optional + 24)[0]
            directory_count = struct.unpack_from("<I", d, optional + 108)[0]
            directories = optional + 112
        else:
            raise PeError("unknown optional header magic 0x%x" % self.magic)
        self.directories = [struct.unpack_from("<II", d, directories + 8 * i) for i in range(directory_count)]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            name, vsize, va, raw_size, raw = struct.unpack_from("<8sIIII", d, table + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode("ascii", "replace"), va, max(vsize, raw_size), raw))

    def offset(self, rva):
        for _, va, size, raw in self.sections:
            if va <= rva < va + size:
                return raw + rva - va
        raise PeError("RVA 0x%x lies in no section" % rva)

    def cstring(self, rva):
        start = self.offset(rva)
        end = self.data.index(b"\0", start)
        return self.data[start:end].decode("latin-1")

    def exports(self):
        """{name: function RVA}"""
        rva, size = self.directories[0]
        if size == 0:
            return {}
        (_, _, _, _, _, _, functions, names, function_table, name_table, ordinal_table) = struct.unpack_from(
            "<IIHHIIIIIII", self.data, self.offset(rva))
        result = {}
        for i in range(names):
            name = self.cstring(struct.unpack_from("<I", self.data, self.offset(name_table + 4 * i))[0])
            index = struct.unpack_from("<H", self.data, self.offset(ordinal_table + 2 * i))[0]
            if index >= functions:
                raise PeError("export %s has ordinal index %d of %d" % (name, index, functions))
            result[name] = struct.unpack_from("<I", self.data, self.offset(function_table + 4 * index))[0]
        return result

    def imports(self):
        rva, size = self.directories[1]
        result = []
        if size == 0:
            return result
        at = self.offset(rva)
        while True:
            descriptor = struct.unpack_from("<IIIII", self.data, at)
            if descriptor == (0, 0, 0, 0, 0):
                return result
            result.append(self.cstring(descriptor[3]))
            at += 20

    def resource(self, type_id, name_id):
        """The bytes of the first language of resource (type_id, name_id)."""
        rva, size = self.directories[2]
        if size == 0:
            raise PeError("no resource directory")
        base = self.offset(rva)

        def entries(directory):
            named, ids = struct.unpack_from("<HH", self.data, base + directory + 12)
            for i in range(named + ids):
                key, target = struct.unpack_from("<II", self.data, base + directory + 16 + 8 * i)
                yield key, target

        def find(directory, key_wanted):
            for key, target in entries(directory):
                if not key & 0x80000000 and key == key_wanted:
                    return target
            return None

        types = find(0, type_id)
        if types is None or not types & 0x80000000:
            raise PeError("no resources of type %d" % type_id)
        names = find(types & 0x7FFFFFFF, name_id)
        if names is None or not names & 0x80000000:
            raise PeError("no resource %d of type %d" % (name_id, type_id))
        languages = list(entries(names & 0x7FFFFFFF))
        if not languages:
            raise PeError("resource %d has no language" % name_id)
        data_rva, data_size = struct.unpack_from("<II", self.data, base + (languages[0][1] & 0x7FFFFFFF))
        start = self.offset(data_rva)
        return self.data[start:start + data_size]


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, fmt):
        values = struct.unpack_from("<" + fmt, self.data, self.at)
        self.at += struct.calcsize("<" + fmt)
        return values if len(values) > 1 else values[0]

    def align(self):
        self.at = (self.at + 3) & ~3

    def text(self):
        chars = []
        while True:
            c = self.take("H")
            if c == 0:
                return "".join(chars)
            chars.append(chr(c))

    def text_or_ordinal(self):
        first = struct.unpack_from("<H", self.data, self.at)[0]
        if first == 0:
            self.at += 2
            return ""
        if first == 0xFFFF:
            self.at += 2
            return ("ordinal", self.take("H"))
        return self.text()


def parse_dialog_ex(data):
    r = Reader(data)
    version, signature = r.take("HH")
    if (version, signature) != (1, 0xFFFF):
        raise PeError("dialog 103 is not in the extended template format")
    dialog = {}
    dialog["helpId"], dialog["exStyle"], dialog["style"] = r.take("III")
    count = r.take("H")
    dialog["rect"] = r.take("hhhh")
    dialog["menu"] = r.text_or_ordinal()
    dialog["windowClass"] = r.text_or_ordinal()
    dialog["caption"] = r.text()
    if dialog["style"] & (DS_SETFONT | DS_FIXEDSYS):
        point_size, weight, italic, charset = r.take("HHBB")
        dialog["font"] = (point_size, weight, italic, charset, r.text())
    controls = []
    for _ in range(count):
        r.align()
        help_id, ex_style, style = r.take("III")
        rect = r.take("hhhh")
        control_id = r.take("i")
        window_class = r.text_or_ordinal()
        class_form = "name"
        if isinstance(window_class, tuple):
            class_form = "atom"
            window_class = CLASS_ATOMS.get(window_class[1], "atom 0x%x" % window_class[1])
        caption = r.text_or_ordinal()
        extra = r.take("H")
        r.at += extra
        controls.append({"helpId": help_id, "exStyle": ex_style, "style": style, "rect": rect, "id": control_id,
                         "class": window_class, "classForm": class_form, "caption": caption, "extra": extra})
    return dialog, controls


class Checks:
    def __init__(self):
        self.failed = 0
        self.passed = 0

    def expect(self, ok, what, detail=""):
        if ok:
            self.passed += 1
            print("  ok      %s" % what)
        else:
            self.failed += 1
            print("  FAILED  %s%s" % (what, (": " + detail) if detail else ""))


def check_exports(pe, checks):
    exports = pe.exports()
    wanted = {name for entry in ENTRY_POINTS for name in entry[:2]}
    checks.expect(set(exports) == wanted, "the export table holds exactly the %d names" % len(wanted),
                  "extra %s, missing %s" % (sorted(set(exports) - wanted), sorted(wanted - set(exports))))
    for plain, decorated, _ in ENTRY_POINTS:
        if plain in exports and decorated in exports:
            checks.expect(exports[plain] == exports[decorated], "%s and %s lead to one function" % (plain, decorated),
                          "0x%x and 0x%x" % (exports[plain], exports[decorated]))
    return exports


def symbols_by_rva(pe, objdump, path):
    """[(rva, name)] of the section symbols that objdump -t lists, sorted."""
    output = subprocess.run([objdump, "-t", path], check=True, capture_output=True, text=True).stdout
    pattern = re.compile(r"\(sec\s+(\d+)\).*\(scl\s+\d+\)\s+\(nx\s+\d+\)\s+0x([0-9a-f]+)\s+(\S+)$")
    symbols = []
    for line in output.splitlines():
        m = pattern.search(line)
        if m and 1 <= int(m.group(1)) <= len(pe.sections):
            section_va = pe.sections[int(m.group(1)) - 1][1]
            symbols.append((section_va + int(m.group(2), 16), m.group(3)))
    return sorted(symbols)


def check_stdcall(pe, exports, objdump, path, checks):
    symbols = symbols_by_rva(pe, objdump, path)
    for plain, decorated, argument_bytes in ENTRY_POINTS:
        rva = exports.get(plain)
        if rva is None:
            continue
        names = [name for address, name in symbols if address == rva]
        symbol = "_%s@%d" % (plain, argument_bytes)
        checks.expect(symbol in names, "%s is the stdcall function %s" % (decorated, symbol),
                      "symbols there: %s" % (", ".join(names) or "none"))
        following = [address for address, _ in symbols if address > rva]
        end = following[0] if following else rva + 0x1000
        listing = subprocess.run(
            [objdump, "-d", "--no-show-raw-insn", "--start-address=0x%x" % (pe.image_base + rva),
             "--stop-address=0x%x" % (pe.image_base + end), path],
            check=True, capture_output=True, text=True).stdout
        returns = re.findall(r"\tret\s*(\$0x[0-9a-f]+)?", listing)
        wanted = "$0x%x" % argument_bytes
        checks.expect(bool(returns) and all(r == wanted for r in returns),
                      "%s returns with ret %s (the callee removes %d bytes)" % (plain, wanted, argument_bytes),
                      "returns found: %s" % ([r or "ret" for r in returns] or "none"))


def check_dialog(pe, checks):
    try:
        dialog, controls = parse_dialog_ex(pe.resource(RT_DIALOG, DIALOG_ID))
    except PeError as error:
        checks.expect(False, "dialog resource 103", str(error))
        return
    checks.expect(True, "dialog resource 103 in the extended format")
    for key, wanted in EXPECTED_DIALOG.items():
        actual = dialog.get(key)
        shown = ("0x%08x" % actual) if key in ("style", "exStyle") and actual is not None else repr(actual)
        checks.expect(actual == wanted, "dialog %s = %s" % (key, shown),
                      "expected %s" % (("0x%08x" % wanted) if key in ("style", "exStyle") else repr(wanted)))
    checks.expect(len(controls) == len(EXPECTED_CONTROLS), "dialog has %d controls" % len(controls),
                  "expected %d" % len(EXPECTED_CONTROLS))
    for position, (control, wanted) in enumerate(zip(controls, EXPECTED_CONTROLS)):
        control_id, window_class, caption, style, rect = wanted
        # Class names are case-insensitive; the atom of a predefined class
        # stands for its name.
        actual = (control["id"], control["class"].lower(), control["caption"], control["style"], control["rect"])
        same = (actual == (control_id, window_class.lower(), caption, style, rect) and control["exStyle"] == 0
                and control["helpId"] == 0 and control["extra"] == 0)
        checks.expect(same, "control %d: id %d %s (%s) %r style 0x%08x at %s" % (
            position, control_id, window_class, control["classForm"], caption, style, rect),
            "found id %d %s %r style 0x%08x at %s, ex style 0x%x, help id %d, %d extra bytes" % (
                control["id"], control["class"], control["caption"], control["style"], control["rect"],
                control["exStyle"], control["helpId"], control["extra"]))


def main(argv):
    if argv[1:] == ["--export-names"]:
        for plain, decorated, _ in ENTRY_POINTS:
            print(plain)
            print(decorated)
        return 0
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    path, objdump = argv[1], argv[2]
    checks = Checks()
    try:
        pe = PeFile(path)
    except (OSError, PeError) as error:
        print("  FAILED  %s: %s" % (path, error))
        return 1
    print("PE file:")
    checks.expect(pe.magic == 0x10B, "PE32 (optional header magic 0x%x)" % pe.magic)
    checks.expect(pe.machine == 0x14C, "machine i386 (0x%x)" % pe.machine)
    checks.expect(bool(pe.characteristics & 0x2000), "marked as DLL")
    print("exports:")
    exports = check_exports(pe, checks)
    check_stdcall(pe, exports, objdump, path, checks)
    print("dialog 103:")
    check_dialog(pe, checks)
    print("%d passed, %d failed" % (checks.passed, checks.failed))
    return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
