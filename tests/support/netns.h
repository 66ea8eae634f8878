// Runs the calling test program in a network namespace of its own (re-exec
// under `unshare -n`, loopback up with a multicast route), so the RTSP
// server's fixed ports and multicast outputs never touch the host's network.
// Call from a namespace-scope initialiser of the test file.
#pragma once

namespace deltest {
bool isolate_in_netns();
}
