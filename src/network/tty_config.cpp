/*
 * Turns a text of stty-style words into termios changes. Each word is looked up in a fixed table
 * whose rows carry a kind, a mask and a value. Speed rows set both directions. Flag and field rows
 * clear the mask and then set the value unless the word starts with '-', and the raw row clears
 * the input, output and local flags. tty_config reads the descriptor's attributes, applies the
 * words to that record and writes it back.
 */
#include "network/tty_config.h"

#include <string.h>

#include <string>

namespace {

// Kinds index the four flag words of termios; k_raw and k_speed are handled apart and never reach
// flags_of.
enum { k_control = 0, k_input, k_output, k_local, k_raw, k_speed };

// Speed rows keep the speed constant in value with a zero mask. FLAG rows use the flag as both
// mask and value. FIELD rows clear a whole output delay field and set one setting of it.
#define SPEED(w, b) {w, k_speed, 0, b}
#define FLAG(kind, w, f) {w, kind, f, f}
#define FIELD(w, m, v) {w, k_output, m, v}

// Lookup is linear in this order, so a word listed twice would take its first row.
const tty_option k_options[] = {
    SPEED("0", B0), SPEED("50", B50), SPEED("75", B75), SPEED("110", B110), SPEED("134", B134),
    SPEED("150", B150), SPEED("200", B200), SPEED("300", B300), SPEED("600", B600), SPEED("1200", B1200),
    SPEED("1800", B1800), SPEED("2400", B2400), SPEED("4800", B4800), SPEED("9600", B9600),
    SPEED("19200", B19200), SPEED("38400", B38400), SPEED("57600", B57600), SPEED("115200", B115200),
    SPEED("230400", B230400),
    {"cs7", k_control, CSIZE, CS7}, {"cs8", k_control, CSIZE, CS8},
    // "hubcl" is the word the web pages and stored options use for HUPCL.
    FLAG(k_control, "cstopb", CSTOPB), FLAG(k_control, "cread", CREAD), FLAG(k_control, "parenb", PARENB),
    FLAG(k_control, "parodd", PARODD), FLAG(k_control, "hubcl", HUPCL), FLAG(k_control, "clocal", CLOCAL),
    FLAG(k_input, "ignbrk", IGNBRK), FLAG(k_input, "brkint", BRKINT), FLAG(k_input, "ignpar", IGNPAR),
    FLAG(k_input, "parmrk", PARMRK), FLAG(k_input, "inpck", INPCK), FLAG(k_input, "istrip", ISTRIP),
    FLAG(k_input, "inlcr", INLCR), FLAG(k_input, "igncr", IGNCR), FLAG(k_input, "icrnl", ICRNL),
    FLAG(k_input, "iuclc", IUCLC), FLAG(k_input, "ixon", IXON), FLAG(k_input, "ixany", IXANY),
    FLAG(k_input, "ixoff", IXOFF), FLAG(k_input, "imaxbel", IMAXBEL),
    FLAG(k_output, "opost", OPOST), FLAG(k_output, "onlcr", ONLCR), FLAG(k_output, "ocrnl", OCRNL),
    FLAG(k_output, "onocr", ONOCR), FLAG(k_output, "onlret", ONLRET), FLAG(k_output, "ofil", OFILL),
    FLAG(k_output, "ofdel", OFDEL),
    FIELD("nl0", NLDLY, NL0), FIELD("nl1", NLDLY, NL1),
    FIELD("cr0", CRDLY, CR0), FIELD("cr1", CRDLY, CR1), FIELD("cr2", CRDLY, CR2), FIELD("cr3", CRDLY, CR3),
    FIELD("tab0", TABDLY, TAB0), FIELD("tab1", TABDLY, TAB1), FIELD("tab2", TABDLY, TAB2),
    FIELD("tab3", TABDLY, TAB3),
    FIELD("bs0", BSDLY, BS0), FIELD("bs1", BSDLY, BS1), FIELD("vt0", VTDLY, VT0), FIELD("vt1", VTDLY, VT1),
    FIELD("ff0", FFDLY, FF0), FIELD("ff1", FFDLY, FF1),
    FLAG(k_local, "isig", ISIG), FLAG(k_local, "icanon", ICANON), FLAG(k_local, "xcase", XCASE),
    FLAG(k_local, "echo", ECHO), FLAG(k_local, "echoe", ECHOE), FLAG(k_local, "echok", ECHOK),
    FLAG(k_local, "echonl", ECHONL), FLAG(k_local, "noflsh", NOFLSH), FLAG(k_local, "tostop", TOSTOP),
    FLAG(k_local, "echoctl", ECHOCTL), FLAG(k_local, "echoprt", ECHOPRT), FLAG(k_local, "echoke", ECHOKE),
    FLAG(k_local, "flusho", FLUSHO), FLAG(k_local, "pendin", PENDIN), FLAG(k_local, "iexten", IEXTEN),
    {"raw", k_raw, 0, 0},
};

#undef SPEED
#undef FLAG
#undef FIELD

const int k_option_count = int(sizeof k_options / sizeof k_options[0]);

const tty_option* find_option(const std::string& word) {
    for (const tty_option& o : k_options)
        if (word == o.word) return &o;
    return nullptr;
}

// Kinds other than 0 to 2 map to the local flags; besides those, only k_local reaches here.
tcflag_t* flags_of(struct termios& t, int kind) {
    switch (kind) {
    case k_control: return &t.c_cflag;
    case k_input: return &t.c_iflag;
    case k_output: return &t.c_oflag;
    default: return &t.c_lflag;
    }
}

}  // namespace

const tty_option* tty_options(int* count) {
    if (count) *count = k_option_count;
    return k_options;
}

void tty_config_apply(struct termios& t, const char* options) {
    if (!options) return;
    const char* p = options;
    while (*p) {
        // Skips blanks; strcspn then measures the word, so n is 0 only at the end of the text.
        p += strspn(p, " \t\n");
        size_t n = strcspn(p, " \t\n");
        if (n == 0) break;
        std::string word(p, n);
        p += n;
        // Example: "-parenb" clears PARENB, and "-cs8" clears CSIZE and sets nothing. A '-' before
        // a speed or "raw" is ignored, and the word applies as written.
        bool negated = word[0] == '-';
        if (negated) word.erase(0, 1);
        const tty_option* o = find_option(word);
        // An unknown word, or a lone "-" that leaves an empty word, is skipped without error.
        if (!o) continue;
        if (o->kind == k_speed) {
            cfsetispeed(&t, o->value);
            cfsetospeed(&t, o->value);
        } else if (o->kind == k_raw) {
            // Control flags stay: the line's size and parity are not raw's business.
            t.c_iflag = 0;
            t.c_oflag = 0;
            t.c_lflag = 0;
            // VMIN 1 and VTIME 0 make each read wait for at least one byte, with no timer.
            t.c_cc[VMIN] = 1;
            t.c_cc[VTIME] = 0;
        } else {
            tcflag_t* f = flags_of(t, o->kind);
            *f &= ~tcflag_t(o->mask);
            if (!negated) *f |= tcflag_t(o->value);
        }
    }
}

int tty_config(int fd, const char* options) {
    struct termios t;
    if (tcgetattr(fd, &t) != 0) return -1;
    tty_config_apply(t, options);
    // TCSANOW applies the settings at once, without waiting for pending output.
    return tcsetattr(fd, TCSANOW, &t) != 0 ? -1 : 0;
}
