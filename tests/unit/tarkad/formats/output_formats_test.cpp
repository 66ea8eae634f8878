#include <gtest/gtest.h>

#include <cstring>

#include "formats/output_formats.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace {

// The stream muxers ask by name; "flv" and "mpegts" must be ours, never the
// library's muxers of the same names.
TEST(output_formats, flv_and_mpegts_are_ours_and_the_rest_the_librarys) {
  const AVOutputFormat* flv = muxer_output_format("flv");
  const AVOutputFormat* ts = muxer_output_format("mpegts");
  ASSERT_EQ(flv, flv_output_format());
  ASSERT_EQ(ts, mpegts_output_format());
  EXPECT_NE(flv, av_guess_format("flv", nullptr, nullptr));
  EXPECT_NE(ts, av_guess_format("mpegts", nullptr, nullptr));
  EXPECT_EQ(muxer_output_format("rtp"), av_guess_format("rtp", nullptr, nullptr));
  EXPECT_EQ(muxer_output_format("rtsp"), av_guess_format("rtsp", nullptr, nullptr));
  EXPECT_EQ(muxer_output_format(nullptr), nullptr);
  for (const AVOutputFormat* f : {flv, ts}) {
    // No library bitstream filters or codec-tag checks on our formats, and the
    // flags the stream muxer needs are there from the start.
    EXPECT_EQ(f->check_bitstream, nullptr);
    EXPECT_EQ(f->codec_tag, nullptr);
    EXPECT_TRUE(f->flags & AVFMT_TS_DISCONT);
    EXPECT_TRUE(f->flags & AVFMT_VARIABLE_FPS);
  }
  EXPECT_TRUE(ts->flags & AVFMT_ALLOW_FLUSH);
  EXPECT_TRUE(flv->flags & AVFMT_GLOBALHEADER);
  EXPECT_STREQ(ts->mime_type, "video/MP2T");
  EXPECT_STREQ(flv->mime_type, "video/x-flv");

  AVFormatContext* ctx = nullptr;
  ASSERT_EQ(avformat_alloc_output_context2(&ctx, ts, nullptr, nullptr), 0);
  int64_t v = 0;
  ASSERT_EQ(av_opt_get_int(ctx->priv_data, "pes_payload_size", 0, &v), 0);
  EXPECT_EQ(v, 2930);
  ASSERT_EQ(av_opt_get_int(ctx->priv_data, "mpegts_original_network_id", 0, &v), 0);
  EXPECT_EQ(v, 0xff01);
  ASSERT_EQ(av_opt_get_int(ctx->priv_data, "omit_video_pes_length", 0, &v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_LT(av_opt_set(ctx->priv_data, "time_zone", "25", 0), 0);
  EXPECT_EQ(av_opt_set(ctx->priv_data, "time_zone", "24", 0), 0);
  EXPECT_EQ(av_opt_set(ctx->priv_data, "mpegts_flags", "latm+system_b", 0), 0);
  avformat_free_context(ctx);
}

}  // namespace
