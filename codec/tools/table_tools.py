"""Helpers of the table generators: reading the standard-table files,
rounding to fixed point and writing C arrays."""


def read_tsv(path):
    rows = []
    header = None
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if header is None:
                header = fields
                continue
            rows.append(dict(zip(header, fields)))
    return rows


def emit(out, ctype, name, values, per_line=8):
    out.append("const %s %s[%d] = {" % (ctype, name, len(values)))
    for i in range(0, len(values), per_line):
        out.append("    " + ", ".join(str(v) for v in values[i:i + per_line]) + ",")
    out.append("};")
    out.append("")


def sat(v, lo, hi):
    return max(lo, min(hi, v))


def q15(x):
    return sat(int(round(x * 32768.0)), -32768, 32767)
