#!/usr/bin/env python3
"""Turns the string tables (en.strings, ru.strings) and the deployment defaults
(deployment.strings) into one C++ source, after checking them: every entry well
formed, no id twice, the same ids in both languages, and the same printf conversions
in the Russian text as in the English one."""

import re
import sys

ENTRY = re.compile(r'^(\d+)\s+"(.*)"\s*$')
CONVERSION = re.compile(r"%[-+ #0]*(?:\d+|\*)?(?:\.(?:\d+|\*))?(?:hh|h|ll|l|L|q|j|z|t|I64|I32|I)?[diouxXeEfgGaAcspn%]")
ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\", '"': '"'}


def fail(path, line, message):
    sys.exit(f"{path}:{line}: {message}")


def unescape(path, line, text):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            if i + 1 >= len(text) or text[i + 1] not in ESCAPES:
                fail(path, line, "unknown escape")
            out.append(ESCAPES[text[i + 1]])
            i += 2
        elif c == '"':
            fail(path, line, 'a double quote inside a text must be written \\"')
        else:
            out.append(c)
            i += 1
    return "".join(out)


def read_table(path):
    table = {}
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\n").rstrip("\r")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            m = ENTRY.match(line)
            if not m:
                fail(path, number, 'expected: id "text"')
            ident = int(m.group(1))
            if ident > 65535:
                fail(path, number, "id above 65535")
            if ident in table:
                fail(path, number, f"id {ident} twice")
            table[ident] = unescape(path, number, m.group(2))
    return table


def conversions(text):
    return [c for c in CONVERSION.findall(text) if c != "%%"]


def c_literal(text):
    data = text.encode("utf-8")
    out = ['"']
    for b in data:
        if b in (0x22, 0x5C):
            out.append("\\" + chr(b))
        elif 0x20 <= b < 0x7F and b != 0x3F:  # '?' escaped: no trigraphs
            out.append(chr(b))
        else:
            out.append("\\%03o" % b)
    out.append('"')
    return "".join(out), len(data)


def emit(name, table):
    rows = []
    for ident in sorted(table):
        literal, size = c_literal(table[ident])
        rows.append(f"    {{{ident}, {{{literal}, {size}}}}},")
    return f"const StringEntry {name}[] = {{\n" + "\n".join(rows) + "\n};\n"


def main():
    en_path, ru_path, deployment_path, output = sys.argv[1:5]
    en = read_table(en_path)
    ru = read_table(ru_path)
    deployment = read_table(deployment_path)
    for ident in sorted(set(en) ^ set(ru)):
        sys.exit(f"string {ident} is in only one of {en_path} and {ru_path}")
    for ident in sorted(en):
        if conversions(en[ident]) != conversions(ru[ident]):
            sys.exit(f"string {ident}: the Russian text's printf conversions differ from the English ones")
    for ident in sorted(set(deployment) & set(en)):
        sys.exit(f"id {ident} is both a user text and deployment data")
    source = (
        "// Generated from resources/strings by make_string_tables.py; do not edit.\n"
        '#include "base/texts.h"\n\n'
        "namespace {\n\n"
        + emit("kEnglish", en) + "\n" + emit("kRussian", ru) + "\n" + emit("kDeployment", deployment)
        + "\n}  // namespace\n\n"
        "std::span<const StringEntry> BuiltInStrings(UiLanguage language) {\n"
        "  if (language == UiLanguage::Russian) return kRussian;\n"
        "  return kEnglish;\n"
        "}\n\n"
        "std::span<const StringEntry> ShippedDeploymentEntries() { return kDeployment; }\n"
    )
    try:
        with open(output, encoding="utf-8") as f:
            if f.read() == source:
                return
    except FileNotFoundError:
        pass
    with open(output, "w", encoding="utf-8") as f:
        f.write(source)


if __name__ == "__main__":
    main()
