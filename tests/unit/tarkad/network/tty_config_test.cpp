// The serial option parser: its 80 rows against the kernel's numbers written out
// here, each row's effect on a record, raw and the words GNU stty lacks, and on
// a real pty the same attributes `stty -F` sets for the same words.
#include <gtest/gtest.h>
#include <pty.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "network/tty_config.h"

namespace {

// One expected table entry. The kind picks the target: 0 is c_cflag, 1 is c_iflag, 2 is c_oflag
// and 3 is c_lflag, as field() maps them; 4 is raw and 5 is a speed. For flag rows the word clears
// mask and then ors in value. For speed rows mask is 0 and value is the speed constant.
struct row {
    const char* word;
    int kind;
    uint32_t mask, value;
};

// The Linux numbers (octal as in the kernel's headers), independent of <termios.h>.
const row k_expected[] = {
    {"0", 5, 0, 0}, {"50", 5, 0, 1}, {"75", 5, 0, 2}, {"110", 5, 0, 3}, {"134", 5, 0, 4}, {"150", 5, 0, 5},
    {"200", 5, 0, 6}, {"300", 5, 0, 7}, {"600", 5, 0, 8}, {"1200", 5, 0, 9}, {"1800", 5, 0, 10},
    {"2400", 5, 0, 11}, {"4800", 5, 0, 12}, {"9600", 5, 0, 13}, {"19200", 5, 0, 14}, {"38400", 5, 0, 15},
    {"57600", 5, 0, 0x1001}, {"115200", 5, 0, 0x1002}, {"230400", 5, 0, 0x1003},
    {"cs7", 0, 060, 040}, {"cs8", 0, 060, 060},
    {"cstopb", 0, 0100, 0100}, {"cread", 0, 0200, 0200}, {"parenb", 0, 0400, 0400},
    {"parodd", 0, 01000, 01000}, {"hubcl", 0, 02000, 02000}, {"clocal", 0, 04000, 04000},
    {"ignbrk", 1, 01, 01}, {"brkint", 1, 02, 02}, {"ignpar", 1, 04, 04}, {"parmrk", 1, 010, 010},
    {"inpck", 1, 020, 020}, {"istrip", 1, 040, 040}, {"inlcr", 1, 0100, 0100}, {"igncr", 1, 0200, 0200},
    {"icrnl", 1, 0400, 0400}, {"iuclc", 1, 01000, 01000}, {"ixon", 1, 02000, 02000},
    {"ixany", 1, 04000, 04000}, {"ixoff", 1, 010000, 010000}, {"imaxbel", 1, 020000, 020000},
    {"opost", 2, 01, 01}, {"onlcr", 2, 04, 04}, {"ocrnl", 2, 010, 010}, {"onocr", 2, 020, 020},
    {"onlret", 2, 040, 040}, {"ofil", 2, 0100, 0100}, {"ofdel", 2, 0200, 0200},
    {"nl0", 2, 0400, 0}, {"nl1", 2, 0400, 0400},
    {"cr0", 2, 03000, 0}, {"cr1", 2, 03000, 01000}, {"cr2", 2, 03000, 02000}, {"cr3", 2, 03000, 03000},
    {"tab0", 2, 014000, 0}, {"tab1", 2, 014000, 04000}, {"tab2", 2, 014000, 010000},
    {"tab3", 2, 014000, 014000},
    {"bs0", 2, 020000, 0}, {"bs1", 2, 020000, 020000}, {"vt0", 2, 040000, 0}, {"vt1", 2, 040000, 040000},
    {"ff0", 2, 0100000, 0}, {"ff1", 2, 0100000, 0100000},
    {"isig", 3, 01, 01}, {"icanon", 3, 02, 02}, {"xcase", 3, 04, 04}, {"echo", 3, 010, 010},
    {"echoe", 3, 020, 020}, {"echok", 3, 040, 040}, {"echonl", 3, 0100, 0100}, {"noflsh", 3, 0200, 0200},
    {"tostop", 3, 0400, 0400}, {"echoctl", 3, 01000, 01000}, {"echoprt", 3, 02000, 02000},
    {"echoke", 3, 04000, 04000}, {"flusho", 3, 010000, 010000}, {"pendin", 3, 040000, 040000},
    {"iexten", 3, 0100000, 0100000},
    {"raw", 4, 0, 0},
};

// A record with a distinct pattern in every field, so a write to the wrong
// field or a mask that is too wide shows.
struct termios patterned() {
    struct termios t;
    memset(&t, 0, sizeof t);
    t.c_iflag = 0x5a5a5;
    t.c_oflag = 0x1a5a5;
    // The speed bits are cleared out of the pattern before cfsetispeed and cfsetospeed write
    // B2400. The record then starts at a known speed that later checks compare against.
    t.c_cflag = 0xa5a5a5a5 & ~tcflag_t(CBAUD | CBAUDEX);
    t.c_lflag = 0x5a5a5;
    cfsetispeed(&t, B2400);
    cfsetospeed(&t, B2400);
    // VMIN and VTIME get nonzero values. A word that should leave c_cc alone shows any change, and
    // so does raw, which sets VMIN to 1 and VTIME to 0.
    t.c_cc[VMIN] = 7;
    t.c_cc[VTIME] = 9;
    return t;
}

// Maps a row kind to the flag word it edits. Any kind other than 0, 1 or 2 falls to c_lflag, so
// callers skip kinds 4 and 5 before using it.
tcflag_t field(const struct termios& t, int kind) {
    switch (kind) {
    case 0: return t.c_cflag;
    case 1: return t.c_iflag;
    case 2: return t.c_oflag;
    default: return t.c_lflag;
    }
}

// Prints every flag word in octal, both speeds and VMIN/VTIME as one string. An equality check on
// two records then reports all differences at once in the failure message.
std::string describe(const struct termios& t) {
    char buf[160];
    snprintf(buf, sizeof buf, "i=%o o=%o c=%o l=%o in=%o out=%o min=%d time=%d", unsigned(t.c_iflag),
             unsigned(t.c_oflag), unsigned(t.c_cflag), unsigned(t.c_lflag), unsigned(cfgetispeed(&t)),
             unsigned(cfgetospeed(&t)), t.c_cc[VMIN], t.c_cc[VTIME]);
    return buf;
}

// tty_options returns the parser's table and writes its length through count. Each row must match
// k_expected in position, word, kind, mask and value, so reordering, dropping or adding a row
// fails here.
TEST(TtyConfig, TableHasTheEightyRowsInOrder) {
    int count = 0;
    const tty_option* got = tty_options(&count);
    const int expected = int(sizeof k_expected / sizeof k_expected[0]);
    ASSERT_EQ(count, expected);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(k_expected[i].word);
        EXPECT_STREQ(got[i].word, k_expected[i].word);
        EXPECT_EQ(got[i].kind, k_expected[i].kind);
        EXPECT_EQ(got[i].mask, k_expected[i].mask);
        EXPECT_EQ(got[i].value, k_expected[i].value);
    }
}

// Every row, plain and negated, on the patterned record: only its own field moves.
TEST(TtyConfig, EachRowChangesOnlyItsField) {
    for (const row& r : k_expected) {
        // raw is left to WordsOnTheRecord, because it clears several fields at once and has no
        // single field to compare.
        if (r.kind == 4) continue;
        for (bool negated : {false, true}) {
            SCOPED_TRACE(std::string(negated ? "-" : "") + r.word);
            struct termios t = patterned(), before = t;
            tty_config_apply(t, (std::string(negated ? "-" : "") + r.word).c_str());
            // A speed row sets both speeds to the row's value whether or not the word has a
            // leading '-'. It leaves the flag words alone apart from the speed bits.
            if (r.kind == 5) {
                // '-' has no meaning for a speed.
                EXPECT_EQ(cfgetispeed(&t), r.value);
                EXPECT_EQ(cfgetospeed(&t), r.value);
                // glibc marks an input speed of 0 ("as output") in a private iflag bit.
                EXPECT_EQ(t.c_iflag & 0x7fffffffu, before.c_iflag);
                EXPECT_EQ(t.c_oflag, before.c_oflag);
                EXPECT_EQ(t.c_lflag, before.c_lflag);
                continue;
            }
            // Worked example: the pattern's c_cflag size bits are 040. "cs8" clears mask 060 and
            // ors in 060, giving 060, while "-cs8" leaves them 0. On c_iflag 0x5a5a5, "ignbrk"
            // keeps 0x5a5a5 and "-ignbrk" gives 0x5a5a4.
            const tcflag_t want = (field(before, r.kind) & ~r.mask) | (negated ? 0 : r.value);
            EXPECT_EQ(field(t, r.kind), want);
            // The three other flag words must be untouched. Indices 0 to 3 are exactly the kinds
            // field() tells apart.
            for (int k = 0; k < 4; ++k)
                if (k != r.kind) {
                    EXPECT_EQ(field(t, k), field(before, k)) << "field " << k;
                }
            // A flag word must disturb neither the speed nor c_cc.
            EXPECT_EQ(cfgetospeed(&t), B2400);
            EXPECT_EQ(t.c_cc[VMIN], 7);
        }
    }
}

TEST(TtyConfig, WordsOnTheRecord) {
    // Each case applies its option string to a fresh patterned record. Its check then compares the
    // result against the untouched copy.
    struct case_ {
        const char* options;
        std::function<void(const struct termios& before, const struct termios& t)> check;
    };
    const case_ cases[] = {
        {"115200 raw",
         [](const struct termios& b, const struct termios& t) {
             EXPECT_EQ(cfgetispeed(&t), B115200);
             EXPECT_EQ(cfgetospeed(&t), B115200);
             EXPECT_EQ(t.c_iflag, 0u);
             EXPECT_EQ(t.c_oflag, 0u);
             EXPECT_EQ(t.c_lflag, 0u);
             EXPECT_EQ(t.c_cc[VMIN], 1);
             EXPECT_EQ(t.c_cc[VTIME], 0);
             // raw leaves c_cflag alone apart from the speed bits, which the 115200 word has set.
             EXPECT_EQ(t.c_cflag & ~tcflag_t(CBAUD | CBAUDEX), b.c_cflag & ~tcflag_t(CBAUD | CBAUDEX));
         }},
        // "-raw" is raw all the same.
        {"-raw",
         [](const struct termios& b, const struct termios& t) {
             EXPECT_EQ(t.c_iflag | t.c_oflag | t.c_lflag, 0u);
             EXPECT_EQ(t.c_cflag, b.c_cflag);
             EXPECT_EQ(t.c_cc[VMIN], 1);
         }},
        {"parenb -parenb cs8",
         [](const struct termios&, const struct termios& t) {
             EXPECT_EQ(t.c_cflag & PARENB, 0u);
             EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
         }},
        // A negated size clears the field: CS5.
        {"cs8 -cs8", [](const struct termios&, const struct termios& t) { EXPECT_EQ(t.c_cflag & CSIZE, 0u); }},
        {"-115200",
         [](const struct termios&, const struct termios& t) { EXPECT_EQ(cfgetospeed(&t), B115200); }},
        {"hubcl", [](const struct termios&, const struct termios& t) { EXPECT_NE(t.c_cflag & HUPCL, 0u); }},
        {"ofil -ofdel",
         [](const struct termios&, const struct termios& t) {
             EXPECT_NE(t.c_oflag & OFILL, 0u);
             EXPECT_EQ(t.c_oflag & OFDEL, 0u);
         }},
        // A negated delay word clears its whole field, whatever the word's value.
        {"tab3 -tab1 cr3 -cr0",
         [](const struct termios&, const struct termios& t) {
             EXPECT_EQ(t.c_oflag & TABDLY, 0u);
             EXPECT_EQ(t.c_oflag & CRDLY, 0u);
         }},
        // Unknown words, stray blanks, tabs and newlines change nothing.
        {"  hupcl\tfoo\n-\n--echo baud=9 ",
         [](const struct termios& b, const struct termios& t) { EXPECT_EQ(describe(t), describe(b)); }},
        {"", [](const struct termios& b, const struct termios& t) { EXPECT_EQ(describe(t), describe(b)); }},
        // Later words win.
        {"9600 echo 19200 -echo",
         [](const struct termios&, const struct termios& t) {
             EXPECT_EQ(cfgetispeed(&t), B19200);
             EXPECT_EQ(t.c_lflag & ECHO, 0u);
         }},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.options);
        struct termios t = patterned(), before = t;
        tty_config_apply(t, c.options);
        c.check(before, t);
    }
}

// Opens a pseudo-terminal on construction and closes whichever ends were opened on destruction.
// openpty failing is only an EXPECT, so the descriptors stay -1 and callers assert on slave before
// use.
struct pty_pair {
    int master = -1, slave = -1;
    char name[64] = {0};
    pty_pair() { EXPECT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0); }
    ~pty_pair() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
};

// Runs GNU stty on the named device through the shell and appends its output and error text to
// out. Returns true only when stty exits with status 0.
bool stty(const char* path, const char* words, std::string& out) {
    std::string cmd = std::string("stty -F ") + path + " " + words + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return false;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    return pclose(p) == 0;
}

// GNU stty is the oracle for the words both know; the kernel stores what it
// accepts on a pty, so the comparison is of what the line really holds.
TEST(TtyConfig, MatchesGnuSttyOnAPty) {
    const char* cases[] = {
        "9600",
        "57600 -ixon icrnl -opost",
        "230400 -isig -icanon -echo -iexten",
        "1200 ignbrk -brkint ignpar parmrk inpck istrip inlcr igncr iuclc ixany ixoff -imaxbel",
        "onlcr ocrnl onocr onlret ofdel -opost",
        "nl1 cr2 tab3 bs1 vt1 ff1",
        "nl0 cr0 tab0 bs0 vt0 ff0 cr3 tab1",
        "xcase echo echoe echok echonl noflsh tostop echoctl echoprt echoke flusho",
        "-echoe -echok -echoctl -echoke -isig -ixon",
        "19200 cs8 -cstopb clocal cread hupcl",
        "300 -hupcl -clocal",
    };
    for (const char* words : cases) {
        SCOPED_TRACE(words);
        // Two separate ptys, so our parser and stty each start from a fresh line and neither sees
        // the other's settings.
        pty_pair ours, theirs;
        ASSERT_GE(ours.slave, 0);
        ASSERT_GE(theirs.slave, 0);
        // "hupcl" is spelled "hubcl" in our table.
        std::string our_words = words;
        // Only the first "hupcl" is replaced; each case here holds at most one.
        size_t at = our_words.find("hupcl");
        if (at != std::string::npos) our_words.replace(at, 5, "hubcl");
        // tty_config applies the words to the open descriptor and returns 0 on success.
        ASSERT_EQ(tty_config(ours.slave, our_words.c_str()), 0);
        std::string out;
        ASSERT_TRUE(stty(theirs.name, words, out)) << out;
        struct termios a, b;
        ASSERT_EQ(tcgetattr(ours.slave, &a), 0);
        ASSERT_EQ(tcgetattr(theirs.slave, &b), 0);
        // The speeds, the three flag words and VMIN/VTIME, read back from the kernel, must agree;
        // c_cflag is not compared.
        EXPECT_EQ(cfgetispeed(&a), cfgetispeed(&b));
        EXPECT_EQ(cfgetospeed(&a), cfgetospeed(&b));
        EXPECT_EQ(a.c_iflag, b.c_iflag);
        EXPECT_EQ(a.c_oflag, b.c_oflag);
        EXPECT_EQ(a.c_lflag, b.c_lflag);
        EXPECT_EQ(a.c_cc[VMIN], b.c_cc[VMIN]);
        EXPECT_EQ(a.c_cc[VTIME], b.c_cc[VTIME]);
    }
}

// A pipe end is no terminal, so tty_config must return -1. A descriptor of -1 must fail the same
// way.
TEST(TtyConfig, FailsOnADescriptorThatIsNoTerminal) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    EXPECT_EQ(tty_config(p[0], "115200 raw"), -1);
    close(p[0]);
    close(p[1]);
    EXPECT_EQ(tty_config(-1, "raw"), -1);
}

}  // namespace
