// The port table under the emulated PC's threads: devices are put on and
// taken off the bus while the interrupt thread may be inside another one.
#include "platform/bus/io_bus.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace {

using platform::PortHandler;
using platform::PortRegistration;

TEST(IoBus, DevicesComeAndGoWhileAnotherThreadUsesThePorts) {
    const PortRegistration steady(PortHandler{0x3A0, 1, [](uint16_t) { return uint8_t{0x5A}; }, nullptr});
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::thread user([&] {
        while (!stop)
            if (platform::io_bus().read(0x3A0) != 0x5A) ++wrong;
    });
    for (int i = 0; i < 2000; ++i) {
        const auto port = static_cast<uint16_t>(0x3B0 + i % 8);
        const PortRegistration passing(PortHandler{port, 1, [](uint16_t) { return uint8_t{0}; }, nullptr});
    }
    stop = true;
    user.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(platform::io_bus().read(0x3B0), 0xFF) << "every passing device is gone";
}

TEST(IoBus, TakingADeviceOffWaitsUntilNoThreadIsInsideIt) {
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false, may_leave = false;
    auto device = std::make_unique<PortRegistration>(PortHandler{0x3A8, 1,
                                                                 [&](uint16_t) {
                                                                     std::unique_lock<std::mutex> lock(mutex);
                                                                     inside = true;
                                                                     changed.notify_all();
                                                                     changed.wait(lock, [&] { return may_leave; });
                                                                     inside = false;
                                                                     return uint8_t{1};
                                                                 },
                                                                 nullptr});
    std::thread user([] { platform::io_bus().read(0x3A8); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return inside; });
    }
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        device.reset();
        removed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(removed) << "the device went while a thread was inside it";
    {
        std::lock_guard<std::mutex> lock(mutex);
        may_leave = true;
    }
    changed.notify_all();
    remover.join();
    user.join();
    EXPECT_TRUE(removed);
    EXPECT_EQ(platform::io_bus().read(0x3A8), 0xFF);
}

// Each port finds its own device, up to the edges of its range and across
// the end of the ISA range, and a device that reads another port from its
// handler gets that port's answer.
TEST(IoBus, EachPortReachesItsDeviceAndNoOther) {
    const PortRegistration low(PortHandler{0x3F8, 6, [](uint16_t port) { return uint8_t(port - 0x3F8 + 1); }, nullptr});
    const PortRegistration across(PortHandler{0x3FF, 2, [](uint16_t) { return uint8_t{0x40}; }, nullptr});
    const PortRegistration high(PortHandler{0x4000, 2, [](uint16_t) { return uint8_t{0x80}; }, nullptr});
    const PortRegistration nested(
        PortHandler{0x3E0, 1, [](uint16_t) { return uint8_t(platform::io_bus().read(0x4001) + 1); }, nullptr});
    struct Case {
        uint16_t port;
        uint8_t read;
    };
    const Case cases[] = {
        {0x3F7, 0xFF},  {0x3F8, 1},     {0x3FD, 6},     {0x3FE, 0xFF},  {0x3FF, 0x40}, {0x400, 0x40},  {0x401, 0xFF},
        {0x3FFF, 0xFF}, {0x4000, 0x80}, {0x4001, 0x80}, {0x4002, 0xFF}, {0x3E0, 0x81}, {0xFFFF, 0xFF},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::io_bus().read(c.port), c.read) << "port 0x" << std::hex << c.port;
}

}  // namespace
