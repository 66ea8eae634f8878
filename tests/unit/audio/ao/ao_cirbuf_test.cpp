// The output's circular buffers against a byte FIFO: random frame and device
// frame sizes at each width, wrapping, full buffers; and the invariant's report.
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ao_internal.h"

namespace {

// One buffer geometry for the model. size need not be a multiple of the device frame: in {1, 7,
// 300} a frame is 14 bytes, so frames straddle the end of the buffer.
struct model_case {
    VX_U32 width;  // 0, 1, 2: 1, 2, 4 bytes a point
    VX_U32 points; // device frame
    VX_U32 size;   // buffer bytes
};

}  // namespace

TEST(ao_cirbuf, RandomPutsAndDrainsMatchAByteFifo) {
    // The cases cover widths 0, 1 and 2, including a 32768-byte buffer and a 300-byte buffer of
    // 14-byte frames.
    const model_case cases[] = {{0, 160, 4800}, {1, 160, 6400}, {2, 100, 4000}, {1, 1024, 32768}, {1, 7, 300}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.size);
        std::vector<VX_U8> mem(k.size);
        AO_CIR_BUF_S b{};
        b.pu8VirAddr = mem.data();
        b.u32Size = k.size;
        // Device frame in bytes: for example, 160 points at width 1 is 320 bytes.
        const VX_U32 frame = k.points << k.width;
        std::deque<VX_U8> fifo;
        // The seed comes from size and width, so each case replays the same sequence.
        std::mt19937 rng(k.size + k.width);
        // Bytes are numbered in sequence, wrapping at 256. Any byte lost, doubled or out of order
        // shows up as a mismatch against the FIFO.
        VX_U8 next = 0;
        int wraps = 0, fulls = 0;
        for (int step = 0; step < 20000; ++step) {
            if (rng() % 2) {
                // A random length from 1 to two frames, rounded down to whole points. For example,
                // at width 2 a draw of 3 rounds to 0, and the next line makes that one 4-byte
                // point.
                VX_U32 len = ((1 + rng() % (2 * frame)) >> k.width) << k.width; // any length, whole points
                if (len == 0) len = 1u << k.width;
                // Exactly the room left (frames are never empty).
                if (rng() % 8 == 0 && fifo.size() < k.size) len = k.size - static_cast<VX_U32>(fifo.size());
                const bool room = fifo.size() + len <= k.size;
                ASSERT_EQ(ao::cir_query_write(b, len), room ? 0 : -1) << step;
                std::vector<VX_U8> data(len);
                for (auto& d : data) d = next++;
                const VX_U32 w0 = b.u32Write;
                ASSERT_EQ(ao::cir_put(b, data.data(), len), room ? 0 : -1) << step;
                if (!room) {
                    // A refused put must store nothing, so the numbers are rewound. The next
                    // accepted bytes continue the sequence the FIFO holds.
                    next -= len;
                    ++fulls;
                    continue;
                }
                // A wrap shows as the write offset moving back, or landing exactly on 0, since the
                // offsets never reach size.
                wraps += b.u32Write < w0 || (len > 0 && b.u32Write == 0);
                fifo.insert(fifo.end(), data.begin(), data.end());
            } else {
                // Reads take only whole device frames. A partial frame stays in the buffer.
                const bool there = fifo.size() >= frame;
                ASSERT_EQ(ao::cir_query_read(b, frame), there ? 0 : -1) << step;
                if (!there) continue;
                std::vector<VX_U8> out(frame);
                // cir_peek copies without moving the read offset. The offset advances only at
                // cir_update_read, after the bytes have been checked.
                ao::cir_peek(b, out.data(), frame);
                for (VX_U32 i = 0; i < frame; ++i) {
                    ASSERT_EQ(out[i], fifo.front()) << step;
                    fifo.pop_front();
                }
                ao::cir_update_read(b, frame);
            }
            // The invariant: W > R unwrapped, W < R wrapped, W = R empty or full.
            if (b.u32Write > b.u32Read) {
                ASSERT_EQ(b.bWriteJump, 0u);
            }
            if (b.u32Write < b.u32Read) {
                ASSERT_EQ(b.bWriteJump, 1u);
            }
            // Bytes held, derived from the offsets. For example, size 300 with R = 290 and W = 10
            // holds 300 - 290 + 10 = 20. Equal offsets mean full when the jump flag is set and
            // empty when it is not.
            const VX_U32 held = b.u32Write > b.u32Read    ? b.u32Write - b.u32Read
                                : b.u32Write < b.u32Read ? k.size - b.u32Read + b.u32Write
                                                         : (b.bWriteJump ? k.size : 0);
            ASSERT_EQ(held, fifo.size()) << step;
            ASSERT_LT(b.u32Read, k.size);
            ASSERT_LT(b.u32Write, k.size);
        }
        // Both the wrap path and the full-buffer refusal must have run more than ten times in each
        // case.
        EXPECT_GT(wraps, 10);
        EXPECT_GT(fulls, 10);
    }
}

// A broken invariant ends the process with the report naming the module's
// source path, the operation and the condition, exit status 255.
TEST(ao_cirbuf, BrokenInvariantEndsTheProcessWithTheReport) {
    // Each row gives offsets that contradict the jump flag: W above R with the flag set, or W
    // below R with it clear.
    struct row {
        VX_U32 read, write, jump;
        const char* cond;
    } rows[] = {
        {10, 20, 1, "VX_FALSE == pstAoChn->stCirBuf[u32Chn].bWriteJump"},
        {20, 10, 0, "VX_TRUE == pstAoChn->stCirBuf[u32Chn].bWriteJump"},
    };
    for (const auto& r : rows) {
        int pipefd[2];
        ASSERT_EQ(pipe(pipefd), 0);
        // Flush first, so output still buffered in the parent is not copied into the child and
        // written twice.
        fflush(stdout);
        pid_t pid = fork();
        // The child sends its stdout into the pipe. If the broken buffer does not end the process,
        // _exit(0) gives status 0, and the check for 255 fails.
        if (pid == 0) {
            dup2(pipefd[1], 1);
            std::vector<VX_U8> mem(100);
            AO_CIR_BUF_S b{0, mem.data(), 100, r.read, r.write, r.jump};
            ao::cir_query_read(b, 4);
            _exit(0);
        }
        // The parent closes its write end, so read returns 0 once the child exits instead of
        // waiting forever.
        close(pipefd[1]);
        std::string out;
        char buf[512];
        ssize_t n;
        while ((n = read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, n);
        close(pipefd[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 255);
        // The report names the source path, the function that found the break, and the condition
        // that failed.
        EXPECT_NE(out.find(">File name: mpp/code/shelf/audio/audio/mpi/src/mpi_ao\n"), std::string::npos) << out;
        EXPECT_NE(out.find(">Function : MPI_AO_QueryCircleBufferReadData\n"), std::string::npos) << out;
        EXPECT_NE(out.find(std::string(">Condition: ") + r.cond + "\n"), std::string::npos) << out;
    }
}
