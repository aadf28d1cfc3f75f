#!/usr/bin/env python3
"""Makes the XML-RPC fixtures of the reader tests with Python's own xmlrpc.client.

Each case becomes NAME.xml (what xmlrpc.client.dumps writes) and NAME.expected (what
xmlrpc.client.loads reads back from that file, one line per value, in the form the
tests print the readers' output in). Run once; the output is committed.

Line forms: "call <method>", "response", "fault" first; then one line per value in
document order, indented two spaces per level, a member's name as "name=" before it:
int:<n>  boolean:<0|1>  double:<%.17g>  string:<hex of UTF-8>  base64:<hex>
datetime:<YYYYMMDDTHH:MM:SS>  nil  struct  array
"""
import datetime
import os
import sys
import xmlrpc.client as rpc

HERE = os.path.dirname(os.path.abspath(__file__))


def describe(value, depth, name=None):
    pad = "  " * depth + (f"{name}=" if name is not None else "")
    if isinstance(value, bool):
        return [f"{pad}boolean:{int(value)}"]
    if isinstance(value, int):
        return [f"{pad}int:{value}"]
    if isinstance(value, float):
        return [f"{pad}double:{value:.17g}"]
    if isinstance(value, str):
        return [f"{pad}string:{value.encode('utf-8').hex()}"]
    if isinstance(value, rpc.Binary):
        return [f"{pad}base64:{value.data.hex()}"]
    if isinstance(value, rpc.DateTime):
        return [f"{pad}datetime:{value.value}"]
    if value is None:
        return [f"{pad}nil"]
    if isinstance(value, dict):
        lines = [f"{pad}struct"]
        for key, item in value.items():
            lines += describe(item, depth + 1, key)
        return lines
    if isinstance(value, (list, tuple)):
        lines = [f"{pad}array"]
        for item in value:
            lines += describe(item, depth + 1)
        return lines
    raise TypeError(type(value))


def expected(xml_text):
    try:
        params, method = rpc.loads(xml_text, use_datetime=False, use_builtin_types=False)
    except rpc.Fault as fault:
        return ["fault", "struct", f"  faultCode=int:{fault.faultCode}",
                f"  faultString=string:{fault.faultString.encode('utf-8').hex()}"]
    lines = [f"call {method}" if method is not None else "response"]
    for p in params:
        lines += describe(p, 0)
    return lines


CASES = {
    "call_scalars": dict(params=(42, -7, True, False, 2.5, -0.125, "hello", "Привет, мир",
                                 rpc.Binary(b"\x00\x01binary\xff"), rpc.DateTime("19980717T14:08:55")),
                         methodname="keys.upload"),
    "call_nested": dict(params=({"a": 1, "b": "x", "list": [1, 2, [3, {"deep": "er"}]]}, [[], {}]),
                        methodname="nested.call"),
    "call_markup": dict(params=("<tag> & \"quotes\" 'apos'", "line1\nline2\ttab"),
                        methodname="markup.text"),
    "call_nil": dict(params=(None, [None, 1]), methodname="nil.call", allow_none=True),
    "response_int": dict(params=(42,), methodresponse=True),
    "response_struct": dict(params=({"faultless": True, "count": 2147483647, "low": -2147483648,
                                     "name": "Ёлка", "ratio": 1234.5},), methodresponse=True),
    "fault": dict(params=rpc.Fault(4, "Too many parameters.")),
    "call_empty": dict(params=(), methodname="no.params"),
}


def main():
    for name, args in CASES.items():
        text = rpc.dumps(**args)
        with open(os.path.join(HERE, name + ".xml"), "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
        with open(os.path.join(HERE, name + ".xml"), encoding="utf-8") as f:
            again = f.read()
        with open(os.path.join(HERE, name + ".expected"), "w", encoding="utf-8", newline="\n") as f:
            f.write("\n".join(expected(again)) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
