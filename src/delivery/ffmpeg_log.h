// libavutil's log messages. A muxer says what is wrong with a packet at every
// packet: an RTP packetizer that refuses the stream's pictures would print the
// same line 30 times a second for as long as the stream runs. A complete line
// from the context of one of our muxers is therefore printed once per muxer and
// message, naming the stream; every other message goes to libavutil's own
// printer as before.
#pragma once

// Routes libavutil's log through the filter; safe to call more than once.
void ffmpeg_log_install();

// Messages logged on ctx (an AVFormatContext) are those of stream `stream`.
// Detach before the context is freed.
void ffmpeg_log_attach(const void* ctx, int stream);
void ffmpeg_log_detach(const void* ctx);
