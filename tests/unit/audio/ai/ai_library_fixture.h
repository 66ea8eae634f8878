// Shared by the input library's engine tests: the library started on a board
// whose four inputs carry signal, device 0 opened with one channel, and the
// library's diagnostic lines split into (function, info) pairs.
#pragma once

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ai_internal.h"
#include "mpi_ai.h"
#include "vboard/board.h"
#include "vboard/media.h"
#include "vqe_fixture.h"

// (function, info) of every "[Func]:<fn> [Line]:<n> [Info]:<info>" line, in order.
using ai_lines_t = std::vector<std::pair<std::string, std::string>>;
inline ai_lines_t lines_of(const std::string& err) {
    ai_lines_t out;
    static const std::regex line("\\[Func\\]:([A-Za-z_]+) \\[Line\\]:[0-9]+ \\[Info\\]:");
    std::vector<std::smatch> ms;
    for (std::sregex_iterator it(err.begin(), err.end(), line), end; it != end; ++it) ms.push_back(*it);
    for (size_t i = 0; i < ms.size(); ++i) {
        size_t from = ms[i].position() + ms[i].length();
        size_t to = i + 1 < ms.size() ? static_cast<size_t>(ms[i + 1].position()) : err.size();
        out.push_back({ms[i][1].str(), err.substr(from, to - from)});
    }
    return out;
}

// The info parts alone.
inline std::vector<std::string> infos_of(const std::string& err) {
    std::vector<std::string> out;
    for (auto& l : lines_of(err)) out.push_back(l.second);
    return out;
}

class ai_library_test : public ::testing::Test {
protected:
    explicit ai_library_test(int chn) : chn_(chn) {}
    void SetUp() override {
        vqe_test::install_modules();
        vboard::media::reset();
        vboard::set_setting("log_entries", "1000000");
        for (int g = 0; g < 4; ++g) vboard::set_setting("input" + std::to_string(g) + ".signal", "1");
        ASSERT_EQ(MPI_AI_Init(), 0);
        ai::drop_fds();
    }
    void TearDown() override {
        VX_MPI_AI_DisableChn(0, chn_);
        VX_MPI_AI_Disable(0);
        MPI_AI_Exit();
        vboard::media::reset();
    }
    // Device 0 at `rate` with its channel `chn_` enabled.
    void open_device(VX_U32 rate, VX_U32 pt, VX_U32 width, VX_U32 mode) {
        AIO_ATTR_S a{rate, width, 1, mode, 1, 30, pt, 2, 2, 0};
        ASSERT_EQ(VX_MPI_AI_SetPubAttr(0, &a), 0);
        ASSERT_EQ(VX_MPI_AI_Enable(0), 0);
        ASSERT_EQ(VX_MPI_AI_EnableChn(0, chn_), 0);
    }
    const int chn_;
};
