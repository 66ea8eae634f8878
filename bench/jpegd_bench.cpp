// 1080p JPEG pictures per second through the decode adapter, on the board's
// engine and in software ("/dev/jpeg" unregistered), in one run.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "../tests/unit/jpegd/jpeg_fixture.h"
#include "jpeg_adapter.h"
#include "vboard/board.h"
#include "vboard/media.h"

namespace {

double pictures_per_second(const std::vector<uint8_t>& jpeg, int count, int* engine_pictures) {
    namespace media = vboard::media;
    const uint32_t phys = media::arena_alloc(jpeg.size());
    auto* data = static_cast<uint8_t*>(media::arena_ptr(phys, jpeg.size()));
    memcpy(data, jpeg.data(), jpeg.size());
    const uint32_t len = 1920 * 1088 * 3 / 2;
    const uint32_t pic_phys = media::arena_alloc(len);
    auto* pic = static_cast<uint8_t*>(media::arena_ptr(pic_phys, len));
    JPEG_HANDLE h = nullptr;
    VX_JPEG_Create(&h);
    const int before = media::jpeg_decoded();
    const auto start = std::chrono::steady_clock::now();
    int done = 0;
    for (int i = 0; i < count; ++i) {
        JPEG_DEC_SURFACE_S surface{pic_phys, pic, len};
        JPEG_DEC_OUTINFO_S out{};
        if (VX_JPEG_Parse(h, phys, static_cast<VX_U32>(jpeg.size()), phys, data, nullptr,
                          static_cast<VX_U32>(jpeg.size()), 0) == 0 &&
            VX_JPEG_Decode(h, &surface, &out) == 0) {
            ++done;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *engine_pictures = media::jpeg_decoded() - before;
    VX_JPEG_Destroy(h);
    media::arena_free(phys);
    media::arena_free(pic_phys);
    return done / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? atoi(argv[1]) : 50;
    jpeg_fixture::spec s;
    s.width = 1920;
    s.height = 1080;
    const std::vector<uint8_t> jpeg = jpeg_fixture::make(s);
    int engine = 0, software = 0;
    const double on_engine = pictures_per_second(jpeg, count, &engine);
    vboard::unregister_device("/dev/jpeg");
    const double in_software = pictures_per_second(jpeg, count, &software);
    printf("1080p 4:2:0 JPEG (%zu bytes), %d pictures each\n", jpeg.size(), count);
    printf("engine path:   %.1f pictures/s (%d on the engine)\n", on_engine, engine);
    printf("software path: %.1f pictures/s (%d on the engine)\n", in_software, software);
    printf("ratio engine/software: %.2f\n", on_engine / in_software);
    return engine == count && software == 0 ? 0 : 1;
}
