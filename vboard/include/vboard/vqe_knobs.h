// Knobs and records of the board's voice-quality module libraries, shared by
// the modules (loaded at run time) and the tests that drive them.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define VQE_KNOBS_SECTION_MAX 256

struct vqe_knobs_init_rec {
    int rate;     // work rate, or the input rate of "RES"
    int out_rate; // "RES" only
    int kind, aux, mode, tail0, tail1;
    int section_len; // bytes copied from the section, 0 without one
    unsigned char section[VQE_KNOBS_SECTION_MAX];
};

void vqe_knobs_reset(void);
// The next inits of module `name` answer `code` (0: succeed again).
void vqe_knobs_fail_init(const char* name, int code);
// "RES" produces this many samples more than it should on every call.
void vqe_knobs_res_extra(int samples);
int vqe_knobs_init_count(const char* name);
int vqe_knobs_live(const char* name); // instances initialised and not deinitialised
int vqe_knobs_process_count(const char* name);
int vqe_knobs_last_init(const char* name, struct vqe_knobs_init_rec* out); // 0, or -1 never initialised

// Module side.
int vqe_knobs_on_init(const char* name, const struct vqe_knobs_init_rec* rec); // the code to answer
void vqe_knobs_on_process(const char* name);
void vqe_knobs_on_deinit(const char* name);
int vqe_knobs_res_extra_get(void);

#ifdef __cplusplus
}
#endif
