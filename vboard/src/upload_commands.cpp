// The programs an upload job runs: png2bmp (decodes with libavcodec, writes a
// 24-bit BMP), unrar (its exit status and the script it unpacks come from the
// board file), mv inside the root; chmod and sh are only recorded.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "board_internal.h"

namespace vboard {
namespace {

command_result ok(std::string out = "") { return {0, std::move(out)}; }
command_result fail(int code, std::string out = "") { return {code, std::move(out)}; }

bool read_host_file(const std::string& device_path, std::vector<uint8_t>& out) {
    std::string host;
    if (!map_path(device_path, host, false)) return false;
    FILE* f = ::fopen(host.c_str(), "rbe");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    fclose(f);
    return true;
}

// One picture of a PNG file as bottom-up BGR rows; false when it does not decode.
bool decode_png(const std::vector<uint8_t>& png, int& width, int& height, std::vector<uint8_t>& bgr, int& stride) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PNG);
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool done = false;
    if (!png.empty() && ctx && pkt && frame && avcodec_open2(ctx, codec, nullptr) == 0 &&
        av_new_packet(pkt, int(png.size())) == 0) {
        memcpy(pkt->data, png.data(), png.size());
        if (avcodec_send_packet(ctx, pkt) == 0 && avcodec_receive_frame(ctx, frame) == 0 && frame->width > 0 &&
            frame->height > 0) {
            width = frame->width;
            height = frame->height;
            stride = (width * 3 + 3) & ~3;
            bgr.assign(size_t(stride) * height, 0);
            SwsContext* sws = sws_getContext(width, height, AVPixelFormat(frame->format), width, height,
                                             AV_PIX_FMT_BGR24, SWS_POINT, nullptr, nullptr, nullptr);
            if (sws) {
                // Written bottom row first, as BMP keeps its rows.
                uint8_t* dst[1] = {bgr.data() + size_t(stride) * (height - 1)};
                int dst_stride[1] = {-stride};
                done = sws_scale(sws, frame->data, frame->linesize, 0, height, dst, dst_stride) == height;
                sws_freeContext(sws);
            }
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return done;
}

void put_le(std::vector<uint8_t>& v, uint32_t x, int bytes) {
    for (int i = 0; i < bytes; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

// "/tmp/png2bmp PNG BMP": prints "success" once BMP is written.
command_result sim_png2bmp(const std::vector<std::string>& a, const std::string&) {
    if (a.size() != 3) return fail(1, "usage: png2bmp in.png out.bmp\n");
    if (setting_int("png2bmp.fail", 0)) return fail(1, "png2bmp: conversion failed\n");
    std::vector<uint8_t> png, pixels;
    int w = 0, h = 0, stride = 0;
    if (!read_host_file(a[1], png) || !decode_png(png, w, h, pixels, stride))
        return fail(1, "png2bmp: cannot decode " + a[1] + "\n");
    std::vector<uint8_t> head;
    head.push_back('B');
    head.push_back('M');
    put_le(head, uint32_t(54 + pixels.size()), 4);
    put_le(head, 0, 4);
    put_le(head, 54, 4);
    put_le(head, 40, 4);
    put_le(head, uint32_t(w), 4);
    put_le(head, uint32_t(h), 4);
    put_le(head, 1, 2);
    put_le(head, 24, 2);
    put_le(head, 0, 4);
    put_le(head, uint32_t(pixels.size()), 4);
    put_le(head, 2835, 4);
    put_le(head, 2835, 4);
    put_le(head, 0, 4);
    put_le(head, 0, 4);
    std::string host;
    if (!map_path(a[2], host, true)) return fail(1, "png2bmp: cannot write " + a[2] + "\n");
    FILE* f = ::fopen(host.c_str(), "wbe");
    if (!f) return fail(1, "png2bmp: cannot write " + a[2] + "\n");
    bool written = fwrite(head.data(), 1, head.size(), f) == head.size() &&
                   fwrite(pixels.data(), 1, pixels.size(), f) == pixels.size();
    written = fclose(f) == 0 && written;
    return written ? ok("success\n") : fail(1, "png2bmp: write failed\n");
}

// "/tarka/unrar x -o+ ARCHIVE DIR": exits with unrar.status; when that is 0
// and unrar.script is set, the archive's script "/tmp/uk.txt" holds it.
command_result sim_unrar(const std::vector<std::string>&, const std::string&) {
    int status = int(setting_int("unrar.status", 0));
    if (status != 0) return fail(status, "unrar: cannot extract\n");
    std::string script = setting("unrar.script");
    if (!script.empty()) {
        std::string host;
        FILE* f = map_path("/tmp/uk.txt", host, true) ? ::fopen(host.c_str(), "we") : nullptr;
        if (!f) return fail(2, "unrar: cannot write /tmp/uk.txt\n");
        fputs(script.c_str(), f);
        fclose(f);
    }
    return ok("All OK\n");
}

// "mv SRC DST": one rename inside the root (the board's root is one host file system).
command_result sim_mv(const std::vector<std::string>& a, const std::string&) {
    if (a.size() != 3) return fail(1);
    std::string from, to;
    if (!map_path(a[1], from, true) || !map_path(a[2], to, true) || ::rename(from.c_str(), to.c_str()) != 0)
        return fail(1, "mv: can't rename '" + a[1] + "'\n");
    return ok();
}

}  // namespace

void add_upload_commands(std::map<std::string, command_handler>& h) {
    h["png2bmp"] = sim_png2bmp;
    h["unrar"] = sim_unrar;
    h["mv"] = sim_mv;
    // Recorded only: the board runs no shell script and keeps no modes.
    h["chmod"] = [](const std::vector<std::string>&, const std::string&) { return ok(); };
    h["sh"] = [](const std::vector<std::string>&, const std::string&) { return ok(); };
}

}  // namespace vboard
