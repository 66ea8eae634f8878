// The media nodes of the board, registered through the device table.
#include <memory>

#include "mem_dev.h"
#include "mmz_dev.h"
#include "rgn_dev.h"
#include "sys_dev.h"
#include "vb_dev.h"

namespace vboard {
namespace media {

void clear_knobs();  // media_node.cpp
void install_video();  // video_install.cpp
void install_gpio();   // gpio_pages.cpp
void reset_video();

namespace {
struct nodes {
    std::shared_ptr<sys_node> sys = std::make_shared<sys_node>();
    std::shared_ptr<mem_node> mem = std::make_shared<mem_node>();
    std::shared_ptr<mmz_node> mmz = std::make_shared<mmz_node>();
    std::shared_ptr<vb_node> vb = std::make_shared<vb_node>();
    std::shared_ptr<rgn_node> rgn = std::make_shared<rgn_node>();
};
nodes& n() {
    static nodes* all = new nodes;  // outlives static destructors of callers
    return *all;
}
}  // namespace

sys_node& sys() { return *n().sys; }
vb_node& vb() { return *n().vb; }
rgn_node& rgn() { return *n().rgn; }
mmz_node& mmz() { return *n().mmz; }

void install() {
    register_device("/dev/sys", n().sys);
    register_device("/dev/mem", n().mem);
    register_device("/dev/mmz_userdev", n().mmz);
    register_device("/dev/vb", n().vb);
    register_device("/dev/rgn", n().rgn);
    install_video();
    install_gpio();
}

void reset() {
    reset_video();
    n().rgn->reset_state();
    n().vb->reset_state();
    n().mmz->reset_state();
    n().sys->reset_state();
    arena_reset();
    clear_requests();
    clear_knobs();
}

}  // namespace media
}  // namespace vboard
