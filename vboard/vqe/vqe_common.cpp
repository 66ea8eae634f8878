// The board's shared library of the AEC, ANR, AGC and EQ modules: those modules
// need it present to load, nothing more.
extern "C" {
__attribute__((visibility("default"))) int vxve_common_present = 1;
}
