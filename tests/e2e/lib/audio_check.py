"""Tone and duration checks of a stream's audio as a client receives it.

Each group's capture channels play tones (vboard/README.md): over the middle of
the decoded audio each side's own tone must stand at least 20 dB above the other
side's and every other group's, with the spectrum's peak within 1 % of it; the
decoded duration must match the span of the packet stamps within one codec
frame plus one capture frame, and no stamp step may exceed that. Capture frames
the board dropped because tarkad fell behind (its counters record, read by the
caller over the same window) widen both bounds by their length: on a loaded
machine the board loses them, not the appliance."""

import json
import math
import operator
import socket
import struct
import subprocess
import time

GROUP_TONES = {0: (440, 1000), 1: (550, 1250), 2: (660, 1500), 3: (770, 1750)}
CAPTURE_FRAME_S = 1024 / 48000.0


def describe(host, port, path):
    """The SDP body of one RTSP DESCRIBE, '' when none came."""
    with socket.create_connection((host, port), timeout=10) as c:
        c.sendall(("DESCRIBE rtsp://%s:%d/%s RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n"
                   % (host, port, path)).encode())
        data = b""
        while b"\r\n\r\n" not in data:
            more = c.recv(4096)
            if not more:
                return ""
            data += more
        head, _, body = data.partition(b"\r\n\r\n")
        length = 0
        for line in head.split(b"\r\n"):
            if line.lower().startswith(b"content-length:"):
                length = int(line.split(b":", 1)[1])
        while len(body) < length:
            more = c.recv(4096)
            if not more:
                break
            body += more
        return body.decode(errors="replace")


def wait_for_audio_description(host, port, path, bound_s=60):
    """Waits until the stream's RTSP description offers its audio: the audio
    track is described once the group's first encoded frame has opened its
    output, a moment after start-up. The bound only catches a hang."""
    end = time.monotonic() + bound_s
    sdp = ""
    while time.monotonic() < end:
        try:
            sdp = describe(host, port, path)
        except OSError:
            sdp = ""
        if "m=audio" in sdp:
            return sdp
        time.sleep(0.2)
    raise AssertionError("no audio track in %s's description after %d s: %r" % (path, bound_s, sdp))


def probe(url, seconds=60, extra_input=()):
    """(codec_name, sample_rate, channels) of the first audio stream, or what
    ffprobe said when it found none (the bound only catches a hang)."""
    r = subprocess.run(["timeout", str(seconds), "ffprobe", "-v", "error"] + list(extra_input) +
                       ["-select_streams", "a:0", "-show_entries", "stream=codec_name,sample_rate,channels",
                        "-of", "json", url],
                       capture_output=True, text=True, stdin=subprocess.DEVNULL)
    streams = json.loads(r.stdout or "{}").get("streams", [])
    if not streams:
        return "no audio stream (exit %d): %s" % (r.returncode, r.stderr[-1500:])
    s = streams[0]
    return s.get("codec_name"), int(s.get("sample_rate", 0)), int(s.get("channels", 0))


def fetch(url, path, seconds, extra_input=(), fmt="mpegts"):
    """Copies `seconds` of the stream's audio into `path` (MPEG-TS, or `fmt` for
    codecs it cannot carry, e.g. "nut" for G.711); (code, stderr)."""
    r = subprocess.run(["timeout", str(seconds + 40), "ffmpeg", "-nostdin", "-v", "error", "-y"] +
                       list(extra_input) + ["-i", url, "-vn", "-c:a", "copy", "-t", str(seconds), "-f", fmt,
                                            path], capture_output=True, text=True)
    return r.returncode, r.stderr


def decode(path, rate):
    """(exit code, stderr, left, right) of the file's audio as 16-bit stereo at `rate`."""
    r = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-vn", "-ac", "2", "-ar", str(rate),
                        "-f", "s16le", "-"], capture_output=True)
    n = len(r.stdout) // 4
    pcm = struct.unpack("<%dh" % (2 * n), r.stdout[:4 * n])
    return r.returncode, r.stderr.decode("utf-8", "replace"), pcm[0::2], pcm[1::2]


def problems(path, rate, group, codec_frame_s, tones_only=False, sides=None, side_db=20, board_dropped=0):
    """Everything wrong with the audio copied into `path`, decoded at `rate`: a
    decoder that fails or speaks, less than 8 s, the tones (`sides` overrides
    the group's pair) and, unless `tones_only` (a client over UDP may lose
    datagrams on a loaded machine), the duration against the packet stamps,
    allowing for `board_dropped` capture frames."""
    code, err, left, right = decode(path, rate)
    if code != 0:
        return ["decoding exited %d: %s" % (code, err[-1500:])]
    out = []
    if err and not tones_only:
        out.append("the decoder said: " + err[-1500:])
    # Of the ten seconds a client copies, at least eight, less what the board lost.
    least = max(1.0, 8 - board_dropped * CAPTURE_FRAME_S)
    if len(left) < least * rate:
        return out + ["only %.2f s decoded (%.2f s required; the board dropped %d capture frames)"
                      % (len(left) / float(rate), least, board_dropped)]
    times = packet_times(path)
    if board_dropped:
        out += chunk_tone_problems(left, right, rate, group, codec_frame_s, board_dropped, sides=sides,
                                   side_db=side_db)
        if not tones_only:
            out += duration_problems(len(left), rate, times, codec_frame_s, board_dropped)
        return out
    start, steady = steady_window(times, rate, codec_frame_s)
    if steady and steady < rate // 2:
        return out + ["no half second without a gap: the longest run is %.3f s" % (steady / float(rate))]
    out += tone_problems(left, right, rate, group, sides=sides, side_db=side_db, start=start)
    if not tones_only:
        out += duration_problems(len(left), rate, times, codec_frame_s, board_dropped)
    return out


def steady_window(times, rate, codec_frame_s):
    """(first sample, samples) of the longest run of packets without a gap in
    their stamps, in decoded samples; (None, 0) when there is no gap, so the
    tones are judged where they always are. A gap breaks the tone's phase: a
    window across one smears the spectrum."""
    slack = codec_frame_s + CAPTURE_FRAME_S
    if len(times) < 2 or all(b[0] - a[0] <= slack for a, b in zip(times, times[1:])):
        return None, 0
    best = (0, 0)
    run_start = offset = 0.0
    for i, (pts, dur) in enumerate(times):
        if i and pts - times[i - 1][0] > slack:
            run_start = offset
        offset += dur or codec_frame_s
        if offset - run_start > best[1]:
            best = (run_start, offset - run_start)
    # Leave the run's edges (codec priming, overlap) out.
    length = int(best[1] * rate)
    win = rate // 2
    return int(best[0] * rate) + max(0, (length - win) // 2), length


def packet_times(path):
    r = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                        "packet=pts_time,duration_time", "-of", "csv=p=0", path], capture_output=True, text=True)
    out = []
    for line in r.stdout.split():
        parts = line.split(",")
        if parts[0] not in ("", "N/A"):
            out.append((float(parts[0]), float(parts[1]) if len(parts) > 1 and parts[1] not in ("", "N/A") else 0))
    return out


def goertzel_db(x, hz, rate):
    w = 2 * math.pi * hz / rate
    c = 2 * math.cos(w)
    s1 = s2 = 0.0
    for v in x:
        s0 = v + c * s1 - s2
        s2, s1 = s1, s0
    return 10 * math.log10(s1 * s1 + s2 * s2 - c * s1 * s2 + 1e-9)


def peak_candidates(want):
    """want x (1 + k / 200), k in -10..10: where the spectrum's peak near a tone is looked for."""
    return [want * (1 + k / 200.0) for k in range(-10, 11)]


def local_peak(x, rate, want):
    """The strongest of `peak_candidates(want)`: the spectrum's peak near the tone."""
    return max(peak_candidates(want), key=lambda f: goertzel_db(x, f, rate))


def tone_problems(left, right, rate, group, middle_s=8.0, sides=None, side_db=20, start=None):
    """Empty when each side carries its own tone (`sides` overrides the pair),
    `side_db` above the other side's and 20 dB above every other group's; over
    half a second from `start`, or from the start of the middle `middle_s`."""
    own = sides or GROUP_TONES[group]
    problems = []
    n = len(left)
    span = min(n, int(middle_s * rate))
    if start is None:
        start = (n - span) // 2
    else:
        span = n - start
    # A short window keeps the pure-Python filters quick; half a second of
    # audio resolves every tone on the board.
    win = min(span, rate // 2)
    chans = (left[start:start + win], right[start:start + win])
    others = [f for g, pair in GROUP_TONES.items() for f in pair]
    for side, x in enumerate(chans):
        want = own[side]
        own_db = goertzel_db(x, want, rate)
        for f in set(others + list(own)):
            if f == want:
                continue
            need = side_db if f in own else 20
            if own_db - goertzel_db(x, f, rate) < need:
                problems.append("side %d: %d Hz only %.1f dB above %d Hz" % (side, want, own_db - goertzel_db(x, f, rate), f))
        p = local_peak(x, rate, want)
        if abs(p - want) > 0.01 * want:
            problems.append("side %d: peak at %.1f Hz, want %d Hz" % (side, p, want))
    return problems


CHUNK_S = 0.05


def _chunk_tables(hz, rate, window):
    """Cosine and sine of `hz` over the window's length, weighted by it."""
    k = 2 * math.pi * hz / rate
    return ([w * math.cos(k * i) for i, w in enumerate(window)], [w * math.sin(k * i) for i, w in enumerate(window)])


def _chunk_power(x, tables):
    c, s = tables
    re = sum(map(operator.mul, x, c))
    im = sum(map(operator.mul, x, s))
    return re * re + im * im


def _db(power):
    return 10 * math.log10(power + 1e-9)


def chunk_tone_problems(left, right, rate, group, codec_frame_s, board_dropped, sides=None, side_db=20):
    """The tones of a copy during which the board dropped `board_dropped`
    capture frames, judged in chunks of 50 ms (Hann window, so a gap's click
    stays local). A chunk is paired when each side's strongest tone of the
    group's pair is its own (`sides` overrides) by `side_db`, swapped when the
    sides carry each other's. A dropped frame leaves at most one frame of the
    other side alone, encoded as both channels, and breaks the stamps once: the
    chunks it can touch (the frame and a codec frame on each side) are all the
    unpaired chunks it explains. No chunk may be swapped (a lone frame puts the
    same on both sides); every other group's tone stands 20 dB below the
    pair's over the paired chunks (over all, when fewer than ten: a gap's click
    spreads a tone to its neighbours); the spectrum's peak over the paired
    chunks lies within 1 % of each side's own tone."""
    own = sides or GROUP_TONES[group]
    pair = GROUP_TONES[group]
    others = [f for g, p in GROUP_TONES.items() if g != group for f in p]
    n = max(16, int(rate * CHUNK_S))
    edge = int(2 * codec_frame_s * rate)
    hann = [0.5 - 0.5 * math.cos(2 * math.pi * i / n) for i in range(n)]
    tables = {f: _chunk_tables(f, rate, hann) for f in set(pair + tuple(others))}
    peak_cands = [peak_candidates(w) for w in own]
    peak_tables = [{f: _chunk_tables(f, rate, hann) for f in cands} for cands in peak_cands]
    total = [dict.fromkeys(tables, 0.0), dict.fromkeys(tables, 0.0)]
    total_paired = [dict.fromkeys(tables, 0.0), dict.fromkeys(tables, 0.0)]
    peaks = [dict.fromkeys(c, 0.0) for c in peak_cands]
    chunks = paired = swapped = 0
    for start in range(edge, len(left) - edge - n + 1, n):
        chunks += 1
        dom, clean, levels = [], [], []
        sig = (left[start:start + n], right[start:start + n])
        for side, x in enumerate(sig):
            level = {f: _chunk_power(x, t) for f, t in tables.items()}
            levels.append(level)
            for f, v in level.items():
                total[side][f] += v
            best = max(pair, key=lambda f: level[f])
            dom.append(best)
            clean.append(all(_db(level[best]) - _db(level[f]) >= side_db for f in pair if f != best))
        if all(clean) and dom[0] == own[0] and dom[1] == own[1]:
            paired += 1
            for side in (0, 1):
                for f, v in levels[side].items():
                    total_paired[side][f] += v
            if paired <= 40:  # two seconds resolve the peak
                for side, x in enumerate(sig):
                    for f, t in peak_tables[side].items():
                        peaks[side][f] += _chunk_power(x, t)
        elif all(clean) and own[0] != own[1] and dom[0] == own[1] and dom[1] == own[0]:
            swapped += 1
    problems = []
    if chunks == 0:
        return ["no chunk to judge in %.2f s" % (len(left) / float(rate))]
    if swapped:
        problems.append("%d of %d chunks carry the sides swapped" % (swapped, chunks))
    span = 2 * CAPTURE_FRAME_S + 2 * codec_frame_s
    explained = board_dropped * (int(math.ceil(span / CHUNK_S)) + 1)
    if chunks - paired > explained:
        problems.append("%d of %d chunks do not carry each side's own tone %d dB above the other's; the board's %d "
                        "dropped capture frames explain at most %d" % (chunks - paired, chunks, side_db,
                                                                        board_dropped, explained))
    over, where = (total_paired, "the paired chunks") if paired >= 10 else (total, "all chunks")
    for side in (0, 1):
        strongest = max(over[side][f] for f in pair)
        for f in others:
            if _db(strongest) - _db(over[side][f]) < 20:
                problems.append("side %d: the group's tones only %.1f dB above %d Hz over %s"
                                % (side, _db(strongest) - _db(over[side][f]), f, where))
        if paired:
            p = max(peaks[side], key=lambda f: peaks[side][f])
            if abs(p - own[side]) > 0.01 * own[side]:
                problems.append("side %d: peak at %.1f Hz over the paired chunks, want %d Hz" % (side, p, own[side]))
    return problems


def duration_problems(samples, rate, times, codec_frame_s, board_dropped=0):
    """Decoded length against the span of the packet stamps, and the largest
    step, allowing for `board_dropped` capture frames lost at the board."""
    if len(times) < 2:
        return ["only %d audio packets" % len(times)]
    slack = codec_frame_s + CAPTURE_FRAME_S
    lost = board_dropped * CAPTURE_FRAME_S
    note = " (the board dropped %d capture frames: %.3f s)" % (board_dropped, lost) if board_dropped else ""
    first, last = times[0][0], times[-1][0] + (times[-1][1] or codec_frame_s)
    decoded = samples / float(rate)
    problems = []
    if decoded > last - first + slack or decoded < last - first - slack - lost:
        problems.append("decoded %.3f s, stamps span %.3f s%s" % (decoded, last - first, note))
    steps = [b[0] - a[0] for a, b in zip(times, times[1:])]
    if max(steps) > slack + lost:
        problems.append("stamp step of %.3f s%s" % (max(steps), note))
    return problems
