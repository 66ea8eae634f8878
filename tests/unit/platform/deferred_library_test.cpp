#include "deferred_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdio.h>

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/macros.h>
#include <libavutil/mathematics.h>
}

namespace {

const char* const kAvcodec = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);

bool loaded(const char* soname) {
    void* handle = dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

// Runs first in this binary: nothing has called FFmpeg yet.
TEST(deferred_library, loader_leaves_the_library_to_the_first_call) {
    ASSERT_FALSE(loaded(kAvcodec)) << "linked, so the loader opened it before main()";
    EXPECT_STREQ(avcodec_get_name(AV_CODEC_ID_H264), "h264");
    EXPECT_TRUE(loaded(kAvcodec));
}

TEST(deferred_library, forwards_arguments_and_results) {
    // Structures by value, 64-bit results.
    EXPECT_EQ(av_rescale_q(180000, AVRational{1, 90000}, AVRational{1, 1000}), 2000);
    EXPECT_EQ(av_rescale(INT64_C(1) << 40, 3, 4), INT64_C(3) << 38);
    // Pointers to pointers written by the library and read back.
    AVDictionary* dict = nullptr;
    ASSERT_EQ(av_dict_set(&dict, "muxdelay", "0.7", 0), 0);
    ASSERT_EQ(av_dict_set_int(&dict, "pkt_size", 1316, 0), 0);
    ASSERT_NE(av_dict_get(dict, "pkt_size", nullptr, 0), nullptr);
    EXPECT_STREQ(av_dict_get(dict, "pkt_size", nullptr, 0)->value, "1316");
    EXPECT_STREQ(av_dict_get(dict, "muxdelay", nullptr, 0)->value, "0.7");
    av_dict_free(&dict);
    EXPECT_EQ(dict, nullptr);
}

std::string g_logged;

void keep_line(void*, int, const char* fmt, va_list vl) {
    char line[128];
    vsnprintf(line, sizeof line, fmt, vl);
    g_logged = line;
}

// av_log takes variable arguments: they must reach the callback whole,
// floating-point ones (passed in other registers) included.
TEST(deferred_library, variable_arguments_reach_the_log_callback) {
    av_log_set_level(AV_LOG_INFO);
    av_log_set_callback(keep_line);
    av_log(nullptr, AV_LOG_ERROR, "%s %d %.2f %lld", "frames", 42, 2.5, 1LL << 40);
    av_log_set_callback(av_log_default_callback);
    EXPECT_EQ(g_logged, "frames 42 2.50 1099511627776");
}

// As the loader at start would: status 127 and its message, not a call
// through a null pointer.
TEST(deferred_library_death, missing_library_or_symbol_ends_the_process) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static deferred::library absent{"libtarka-absent.so.0"};
    EXPECT_EXIT(absent.symbol("anything"), testing::ExitedWithCode(127), "libtarka-absent\\.so\\.0");
    static deferred::library avcodec{kAvcodec};
    EXPECT_EXIT(avcodec.symbol("avcodec_no_such_function"), testing::ExitedWithCode(127),
                "avcodec_no_such_function");
}

}  // namespace
