// A module library without a descriptor: tests swap it in for a module's file.
extern "C" {
__attribute__((visibility("default"))) int vxve_nodesc_present = 1;
}
