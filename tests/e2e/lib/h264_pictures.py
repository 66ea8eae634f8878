"""The pictures of a growing H.264 byte stream (Annex B), e.g. a board's frame
sink file, read as it grows: each picture's size comes from the sequence
parameter set in force, so a test sees a new format in the output itself
without decoding it.

    pics = h264_pictures.Reader(path)
    pics.update()           # reads what was appended since the last call
    pics.sizes              # (width, height) of every picture so far, in order
"""

# Profiles whose parameter sets carry the chroma format and bit depths.
_HIGH_PROFILES = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135}


class _Bits:
    def __init__(self, data):
        # Emulation prevention: 00 00 03 stands for 00 00.
        self.data = data.replace(b"\x00\x00\x03", b"\x00\x00")
        self.pos = 0

    def u(self, n):
        v = 0
        for _ in range(n):
            byte = self.data[self.pos >> 3] if self.pos >> 3 < len(self.data) else 0
            v = (v << 1) | ((byte >> (7 - (self.pos & 7))) & 1)
            self.pos += 1
        return v

    def ue(self):
        zeros = 0
        while self.u(1) == 0:
            zeros += 1
            if zeros > 31:
                raise ValueError("bad exp-Golomb code")
        return (1 << zeros) - 1 + self.u(zeros)

    def se(self):
        k = self.ue()
        return (k + 1) // 2 if k & 1 else -(k // 2)


def sps_size(nal):
    """(width, height) of a sequence parameter set NAL unit (header byte included)."""
    b = _Bits(nal[1:])
    profile = b.u(8)
    b.u(16)  # constraint flags, level
    b.ue()  # id
    chroma = 1
    if profile in _HIGH_PROFILES:
        chroma = b.ue()
        if chroma == 3:
            b.u(1)
        b.ue()
        b.ue()
        b.u(1)
        if b.u(1):  # scaling matrices
            for i in range(12 if chroma == 3 else 8):
                if b.u(1):
                    last = nxt = 8
                    for _ in range(16 if i < 6 else 64):
                        if nxt:
                            nxt = (last + b.se() + 256) % 256
                        last = nxt or last
    b.ue()  # log2 of the frame number's range
    poc = b.ue()
    if poc == 0:
        b.ue()
    elif poc == 1:
        b.u(1)
        b.se()
        b.se()
        for _ in range(b.ue()):
            b.se()
    b.ue()  # reference frames
    b.u(1)
    w_mbs = b.ue() + 1
    h_units = b.ue() + 1
    frame_mbs_only = b.u(1)
    if not frame_mbs_only:
        b.u(1)
    b.u(1)
    width, height = w_mbs * 16, (2 - frame_mbs_only) * h_units * 16
    if b.u(1):  # cropping
        left, right, top, bottom = b.ue(), b.ue(), b.ue(), b.ue()
        unit_x = 1 if chroma in (0, 3) else 2
        unit_y = (2 if chroma == 1 else 1) * (2 - frame_mbs_only)
        width -= unit_x * (left + right)
        height -= unit_y * (top + bottom)
    return width, height


class Reader:
    """Reads a growing file; a NAL unit counts once the start code after it came."""

    def __init__(self, path):
        self.path = path
        self.sizes = []
        self._size = None  # of the parameter set in force
        self._offset = 0  # file position of the first byte not yet taken
        self._pending = b""

    def update(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self._offset)
                new = f.read()
        except FileNotFoundError:
            return self.sizes
        self._offset += len(new)
        data = self._pending + new
        starts = []
        at = data.find(b"\x00\x00\x01")
        while at >= 0:
            starts.append(at + 3)
            at = data.find(b"\x00\x00\x01", at + 3)
        for begin, end in zip(starts, starts[1:]):
            self._take(data[begin:end - 3].rstrip(b"\x00"))
        self._pending = data[starts[-1] - 3:] if starts else data[-2:]
        return self.sizes

    def _take(self, nal):
        if not nal:
            return
        kind = nal[0] & 0x1F
        if kind == 7:
            self._size = sps_size(nal)
        elif kind in (1, 5) and len(nal) > 1 and nal[1] & 0x80 and self._size:
            # first_mb_in_slice 0: the first slice of a new picture
            self.sizes.append(self._size)

    def count(self, size):
        return sum(1 for s in self.sizes if s == size)
