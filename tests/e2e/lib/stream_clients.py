"""Clients of tarkad's stream outputs for the end-to-end tests: SRT peers
(srt-live-transmit), multicast receivers with room for a loaded machine, the
private stream's reassembly and MPEG-TS checks (cut at the first IDR,
continuity, duration, decoding)."""

import os
import random
import re
import socket
import struct
import subprocess
import threading
import time


def rtsp_request(sock, text):
    """Sends an RTSP request and reads its reply: (head, body, the bytes that
    came after it, e.g. the first interleaved packets)."""
    sock.sendall(text.encode())
    data = b""
    sock.settimeout(3)
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(4096)
        if not chunk:
            break
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    m = re.search(rb"Content-Length: (\d+)", head)
    need = int(m.group(1)) if m else 0
    while len(rest) < need:
        rest += sock.recv(4096)
    return head.decode(), rest[:need].decode(), rest[need:]


def rtsp_play(port, path, transports):
    """An RTSP session of the stream's first tracks (track1, track2, ...), one
    per transport, playing: its socket, the DESCRIBE, SETUP and PLAY replies'
    heads, and the bytes that came after the PLAY reply. A stream not yet
    described answers DESCRIBE with an error, and nothing then plays."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=5)
    url = "rtsp://127.0.0.1:%d/%s" % (port, path)
    head, _, _ = rtsp_request(sock, "DESCRIBE %s RTSP/1.0\r\nCSeq: 1\r\n\r\n" % url)
    heads = [head]
    for cseq, transport in enumerate(transports, 2):
        head, _, _ = rtsp_request(sock, "SETUP %s/track%d RTSP/1.0\r\nCSeq: %d\r\nTransport: %s\r\n\r\n"
                                  % (url, cseq - 1, cseq, transport))
        heads.append(head)
    head, _, rest = rtsp_request(sock, "PLAY %s RTSP/1.0\r\nCSeq: %d\r\n\r\n" % (url, len(transports) + 2))
    return sock, heads + [head], rest


def big_udp_socket():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        s.setsockopt(socket.SOL_SOCKET, 33, 8 << 20)  # SO_RCVBUFFORCE
    except OSError:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
    return s


def join(group, port):
    s = big_udp_socket()
    s.bind((group, port))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                 socket.inet_aton(group) + socket.inet_aton("127.0.0.1"))
    return s


def drain(sock):
    sock.setblocking(False)
    try:
        while True:
            sock.recvfrom(65536)
    except BlockingIOError:
        pass


VIDEO_CHANNEL = 100
AUDIO_CHANNELS = range(110, 116)


def private_frames(sock, wanted):
    """Whole video frames reassembled from the first key frame: (timestamp,
    payload); the audio frames between them are checked and passed over."""
    frames, current, last_ts = [], None, -1
    while len(frames) < wanted:
        d, _ = sock.recvfrom(65536)
        length, ver, channel, stream, flag, ts, count, index = struct.unpack("<IBBBBQII", d[:24])
        assert length == len(d), (length, len(d))
        assert (ver, stream) == (1, 0), (ver, channel, stream)
        if channel != VIDEO_CHANNEL:
            # The group's audio frames share the stream: 110 (G.711) to 115 (Opus).
            assert channel in AUDIO_CHANNELS, (ver, channel, stream)
            continue
        if current is None and (flag != 1 or index != 1):
            continue
        if index == 1:
            current = [ts, count, []]
        assert (ts, count) == tuple(current[:2]) and index == len(current[2]) + 1, (ts, count, index)
        current[2].append(d[24:])
        if index == count:
            assert ts > last_ts, (ts, last_ts)
            last_ts = ts
            frames.append((ts, b"".join(current[2])))
    return frames


class Peer:
    """srt-live-transmit writing what it receives to a file."""

    def __init__(self, url, path):
        self.path = path
        self.out = open(path, "wb")
        self.proc = subprocess.Popen(["srt-live-transmit", "-q", url, "file://con"], stdout=self.out,
                                     stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)

    def size(self):
        return os.path.getsize(self.path)

    def wait_bytes(self, n, timeout):
        end = time.time() + timeout
        while time.time() < end and self.size() < n:
            time.sleep(0.1)
        return self.size()

    def wait_seconds(self, seconds, timeout):
        """Waits until the stream received spans `seconds` of its own time."""
        end = time.time() + timeout
        while time.time() < end and duration(self.path) < seconds:
            time.sleep(1)
        return duration(self.path)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(10)
        self.out.close()


def whole_pes_end(data):
    """Where a capture, which stops anywhere, ends with every PES whole: the
    latest PES start at which each pid's PES before it is complete (by its
    length, or for video, whose length is 0, by its pid's next start)."""
    starts, payload = {}, []  # pid -> [(offset, length)]; (offset, pid, payload bytes)
    for at in range(0, len(data) - 187, 188):
        p = data[at:at + 188]
        pid = (p[1] & 0x1f) << 8 | p[2]
        body = p[5 + p[4]:] if p[3] & 0x20 else p[4:]
        if not p[3] & 0x10:
            body = b""
        if p[1] & 0x40 and body.startswith(b"\x00\x00\x01"):
            starts.setdefault(pid, []).append((at, body[4] << 8 | body[5]))
        payload.append((at, pid, len(body)))

    def whole_at(end):
        for pid, s in starts.items():
            before = [i for i, (at, _) in enumerate(s) if at < end]
            if not before:
                continue
            i = before[-1]
            at, length = s[i]
            if length:
                got = sum(n for x, q, n in payload if q == pid and at <= x < end)
                if got < length + 6:
                    return False
            elif i + 1 == len(s) or s[i + 1][0] > end:
                return False
        return True

    for end in sorted({at for s in starts.values() for at, _ in s}, reverse=True):
        if whole_at(end):
            return end
    return 0


def ts_from_first_idr(data):
    """The TS packets from the one that starts the first video PES holding an
    IDR to the end of the last PES known whole on every pid."""
    pes_start, pes_pid, pes = None, None, b""
    for at in range(0, len(data) - 187, 188):
        p = data[at:at + 188]
        if p[0] != 0x47:
            continue
        pid = (p[1] & 0x1f) << 8 | p[2]
        body = p[4:]
        if p[3] & 0x20:
            body = p[5 + p[4]:]
        if p[1] & 0x40:
            if pes_start is not None and has_idr(pes):
                tail = data[pes_start:]
                tail = tail[:len(tail) - len(tail) % 188]
                return tail[:whole_pes_end(tail)]
            if body.startswith(b"\x00\x00\x01\xe0"):
                pes_start, pes_pid, pes = at, pid, body
            elif pid == pes_pid:
                pes_start, pes_pid, pes = None, None, b""
        elif pid == pes_pid and pes_start is not None:
            pes += body
    return None


def nal_types(pes):
    """The H.264 unit types in a PES, in order."""
    types = []
    i = pes.find(b"\x00\x00\x01", 3)
    while 0 <= i < len(pes) - 3:
        types.append(pes[i + 3] & 0x1f)
        i = pes.find(b"\x00\x00\x01", i + 3)
    return types


def has_idr(pes):
    return 5 in nal_types(pes)


def param_sets_before_idr(pes):
    """An SPS and a PPS ahead of the first IDR slice of a PES."""
    types = nal_types(pes)
    return 5 in types and {7, 8} <= set(types[:types.index(5)])


def decodes(path):
    # Any error ends the decode: a damaged frame or a packet the demuxer finds short.
    out = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", path, "-f", "null", "-"],
                         capture_output=True, text=True, timeout=120)
    return out.returncode, out.stderr


def continuity_breaks(data):
    """TS packets out of sync or whose continuity counter skips."""
    last, breaks = {}, 0
    for at in range(0, len(data) - 187, 188):
        p = data[at:at + 188]
        if p[0] != 0x47:
            breaks += 1
            continue
        pid = (p[1] & 0x1f) << 8 | p[2]
        if pid == 0x1fff or not p[3] & 0x10:
            continue
        cc = p[3] & 0x0f
        discontinuity = p[3] & 0x20 and p[4] > 0 and p[5] & 0x80
        if pid in last and not discontinuity and cc != (last[pid] + 1) % 16 and cc != last[pid]:
            breaks += 1
        last[pid] = cc
    return breaks


def duration(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path],
                         capture_output=True, text=True, timeout=60)
    try:
        return float(out.stdout.strip())
    except ValueError:
        return 0.0


def at_random_moments(count, spread_s, client):
    """The results of `count` runs of client(), each started at a random moment
    within spread_s seconds, overlapping one another: joins of a live stream
    that land at every point of its GOP."""
    delays = sorted(random.Random().uniform(0, spread_s) for _ in range(count))
    results = [None] * count

    def one(i):
        time.sleep(delays[i])  # the join moment itself is what varies
        results[i] = client()

    threads = [threading.Thread(target=one, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results
