// The encoder stream loop: waits on every encoder descriptor, fetches each ready
// frame, joins its packs into one buffer and hands it to frame distribution;
// serves group restarts between passes.
#pragma once

#include <cstdint>

#include "mpi_venc.h"

// Stream number of encoder channel c: channels 12-15 are streams 0-3.
inline int stream_of_channel(int chn) { return 4 * (3 - chn / 4) + chn % 4; }

// Runs until the stop generation differs from `generation` (checked after each
// pass); 0 when it ends so, on a failed wait or on 5 s without frames; -1 when
// an encoder descriptor cannot be had.
int VX88XXX_COMM_VENC_GetVencStreamProc(uint32_t generation);
// Wakes a waiting loop so it sees a stop at once.
void stream_loop_wake();

int GetSelectFD(int video_fds[16], int audio_fds[8], int* max_fd, uint32_t payloads[16]);
int SaveVideoStream(int chn, uint32_t payload);
int SaveAudioStream(int chn);
int assemble_by_payload(int chn, uint32_t payload, const VENC_STREAM_S& stream);
int frame_assemble_h264(int stream, const VENC_STREAM_S& st);
int frame_assemble_h265(int stream, const VENC_STREAM_S& st);
int frame_assemble_jpeg(int stream, const VENC_STREAM_S& st);
void save_audio_stream(int chn, const uint8_t* data, uint32_t size, uint64_t pts);
