"""Receive buffers of the RTP/UDP clients that tests start.

A client that reads slower than the appliance sends (a loaded machine) loses
datagrams in its own socket buffer; with room for the largest key frame, a
missed packet means the appliance lost it. The kernel caps the request at
net.core.rmem_max, a host setting tests never change: when it is smaller, the
failure message says so.
"""

BYTES = 4 << 20

# ffmpeg input options: the RTSP demuxer and the udp protocol both take it.
FFMPEG_ARGS = ["-buffer_size", str(BYTES)]


def rmem_max():
    with open("/proc/sys/net/core/rmem_max") as f:
        return int(f.read())


def note():
    """'' when the kernel grants the buffer, else a sentence for a failure message."""
    cap = rmem_max()
    if cap >= BYTES:
        return ""
    return ("\nnote: the kernel caps UDP receive buffers at %d bytes (net.core.rmem_max), below the %d the "
            "client asked for: packets may have been lost in this host's buffer, not by the appliance" % (cap, BYTES))
