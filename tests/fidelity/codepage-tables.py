#!/usr/bin/env python3
"""Writes platform/simulated/CodePageTables.cpp: where Windows' double-byte
code pages 932, 936, 949 and 950 (as Wine converts them) differ from the
host's iconv tables, which the simulated Windows uses for the rest.

    codepage-tables.py DUMP-DIR > platform/simulated/CodePageTables.cpp

DUMP-DIR holds 932.txt ... 950.txt, each the output of codepage.c under Wine
(`wine64 codepage.exe 932 > 932.txt`). For each code page it writes
  - the byte sequences iconv decodes otherwise (runs of consecutive bytes to
    consecutive units);
  - the characters whose exact bytes are not what the simulation finds
    (the runs above read backwards first, then iconv's bytes when they decode
    back to the same character);
  - the best-fit characters: the bytes put without WC_NO_BEST_FIT_CHARS for a
    character the code page lacks.
tests/fidelity/codepages.sh checks the result against Wine."""
import ctypes
import os
import sys

libc = ctypes.CDLL("libc.so.6", use_errno=True)
libc.iconv_open.restype = ctypes.c_void_p
libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
libc.iconv.restype = ctypes.c_size_t
libc.iconv.argtypes = [ctypes.c_void_p] + [ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)] * 2
FAILED = ctypes.c_size_t(-1).value


def convert(cd, data):
    libc.iconv(cd, None, None, None, None)
    source, target = ctypes.create_string_buffer(data, len(data)), ctypes.create_string_buffer(8)
    at_in, at_out = ctypes.c_char_p(ctypes.addressof(source)), ctypes.c_char_p(ctypes.addressof(target))
    left_in, left_out = ctypes.c_size_t(len(data)), ctypes.c_size_t(8)
    if libc.iconv(cd, ctypes.byref(at_in), ctypes.byref(left_in), ctypes.byref(at_out), ctypes.byref(left_out)) == FAILED:
        return None
    return target.raw[:8 - left_out.value]


def as_number(data):
    return int.from_bytes(data, "big")


def tables(cp, dump):
    decoder = libc.iconv_open(b"UTF-16LE", b"CP%d" % cp)
    encoder = libc.iconv_open(b"CP%d" % cp, b"UTF-16LE")
    default = 0x30FB if cp == 932 else 0x3F

    def iconv_decode(data):  # as the simulation decodes without the tables
        if cp == 932 and len(data) == 1 and 0xA1 <= data[0] <= 0xDF:
            return 0xFF61 + data[0] - 0xA1
        out = convert(decoder, data)
        return out[0] | out[1] << 8 if out is not None and len(out) == 2 else default

    decoded, exact, fitted = {}, {}, {}
    for line in open(dump):
        kind, *rest = line.split()
        if kind == "M":
            units = rest[1].split(",") if len(rest) > 1 else []
            if len(units) != 1:
                sys.exit(f"{dump}: {rest[0]} decodes to {len(units)} characters; the simulation takes one")
            decoded[bytes.fromhex(rest[0])] = int(units[0], 16)
        elif kind == "W":
            fitted[int(rest[0], 16)] = bytes.fromhex(rest[1])
        elif kind == "N":
            exact[int(rest[0], 16)] = None if rest[2] == "1" else bytes.fromhex(rest[1])

    runs = []
    for data in sorted(decoded, key=as_number):
        unit = decoded[data]
        if iconv_decode(data) == unit:
            continue
        if runs and as_number(data) == runs[-1][0] + runs[-1][2] and unit == runs[-1][1] + runs[-1][2] \
                and len(data) == len(runs[-1][3]):
            runs[-1][2] += 1
        else:
            runs.append([as_number(data), unit, 1, data])

    def new_decode(data):
        value = as_number(data)
        for first, unit, count, sample in runs:
            if len(sample) == len(data) and first <= value < first + count:
                return unit + value - first
        return iconv_decode(data)

    def found(unit):  # what the simulation finds before the overrides
        for first, start, count, sample in runs:
            if start <= unit < start + count:
                return (first + unit - start).to_bytes(len(sample), "big")
        out = convert(encoder, bytes([unit & 0xFF, unit >> 8]))
        return out if out and new_decode(out) == unit else None

    overrides = [(unit, data) for unit, data in sorted(exact.items()) if found(unit) != data]
    best_fits = [(unit, fitted[unit]) for unit, data in sorted(exact.items())
                 if data is None and fitted[unit] != b"?"]
    return runs, overrides, best_fits


def rows(items, per_line, empty):
    lines = []
    for i in range(0, len(items), per_line):
        lines.append("    " + " ".join(items[i:i + per_line]))
    return "\n".join(lines) if lines else f"    {empty},  // none"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = ["// Where the double-byte code pages of Windows differ from the host's iconv",
           "// tables. Written by tests/fidelity/codepage-tables.py from Wine's",
           "// conversions (tests/fidelity/codepage.c); do not edit by hand.",
           '#include "platform/simulated/State.h"', "", "namespace sim {", "", "namespace {", ""]
    entries = []
    for cp in (932, 936, 949, 950):
        runs, overrides, best_fits = tables(cp, os.path.join(sys.argv[1], f"{cp}.txt"))
        out.append(f"const DecodeRun kRuns{cp}[] = {{")
        out.append(rows([f"{{0x{f:X}, 0x{u:04X}, {c}}}," for f, u, c, _ in runs], 4, "{0, 0, 0}"))
        out.append("};")
        out.append(f"const UnitBytes kExact{cp}[] = {{")
        out.append(rows([f"{{0x{u:04X}, 0x{as_number(d) if d else 0:X}}}," for u, d in overrides], 6, "{0, 0}"))
        out.append("};")
        out.append(f"const UnitBytes kBestFit{cp}[] = {{")
        out.append(rows([f"{{0x{u:04X}, 0x{as_number(d):X}}}," for u, d in best_fits], 6, "{0, 0}"))
        out.append("};")
        out.append("")
        entries.append((cp, len(runs), len(overrides), len(best_fits)))
    out.append("}  // namespace")
    out.append("")
    out.append("const DoubleByteTables* DoubleByteTablesOf(uint32_t codePage) {")
    out.append("  static const DoubleByteTables kTables[] = {")
    for cp, r, o, b in entries:
        out.append(f"      {{{cp}, kRuns{cp}, {r}, kExact{cp}, {o}, kBestFit{cp}, {b}}},")
    out.append("  };")
    out.append("  for (const DoubleByteTables& tables : kTables) {")
    out.append("    if (tables.codePage == codePage) return &tables;")
    out.append("  }")
    out.append("  return nullptr;")
    out.append("}")
    out.append("")
    out.append("}  // namespace sim")
    print("\n".join(out))


main()
