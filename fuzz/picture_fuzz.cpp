// A picture block of any bytes through the logo's decoder: every write lands
// inside the plane it is for, no read leaves the block (AddressSanitizer sees
// reads, as libFuzzer's input is exactly the block). The last byte, if any,
// is the adapter's "at most two colours" answer.
#include <array>
#include <cstdlib>
#include <vector>

#include "logo/picture_format.h"

namespace {

class Planes : public logo::PlaneTarget {
public:
    explicit Planes(uint16_t size) : size_(size) {}
    void select_planes(uint8_t map_mask) override {
        if (map_mask == 0 || (map_mask & 0xF0)) std::abort();
        mask_ = map_mask;
    }
    void write(uint16_t offset, uint8_t value) override {
        if (offset >= size_) std::abort();  // beyond the plane the header gives
        for (std::size_t p = 0; p < 4; ++p)
            if (mask_ & (1u << p)) planes_[p][offset] = value;
    }

private:
    uint16_t size_;
    uint8_t mask_ = 0x0F;
    std::array<std::array<uint8_t, 65536>, 4> planes_{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const uint8_t> block(data, size - 1);
    const auto picture = logo::split_picture_block(block);
    if (!picture) return 0;
    static Planes* planes = nullptr;
    delete planes;
    planes = new Planes(picture->header.plane_size);
    logo::decode_picture(picture->header, picture->planes, data[size - 1] & 1, *planes);
    return 0;
}
