// The PC's I/O port space: devices register handlers for their ports; a port
// nobody answers reads 0xFF, as on the ISA bus.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace platform {

struct PortHandler {
    uint16_t first = 0;
    uint16_t count = 0;
    std::function<uint8_t(uint16_t port)> read;
    std::function<void(uint16_t port, uint8_t value)> write;
};

class IoBus {
public:
    // Returns an id for remove(); handlers must not overlap.
    int add(PortHandler handler);
    // Returns once no thread is inside any handler, so the device may go;
    // never called from a handler.
    void remove(int id);

    uint8_t read(uint16_t port);
    void write(uint16_t port, uint8_t value);

private:
    struct Entry {
        int id;
        PortHandler handler;
    };
    const PortHandler* find(uint16_t port);  // callers hold mutex_
    // Held shared across a device's handler, so that removing a device waits
    // until no thread is inside it and the table never moves under a caller.
    std::shared_mutex mutex_;
    std::vector<Entry> entries_;
    int next_id_ = 1;
};

IoBus& io_bus();

// Removes its ports from the bus when it goes out of scope.
class PortRegistration {
public:
    PortRegistration() = default;
    explicit PortRegistration(PortHandler handler) : id_(io_bus().add(std::move(handler))) {}
    ~PortRegistration() {
        if (id_) io_bus().remove(id_);
    }
    PortRegistration(PortRegistration&& o) noexcept : id_(o.id_) { o.id_ = 0; }
    PortRegistration& operator=(PortRegistration&& o) noexcept {
        if (this != &o) {
            if (id_) io_bus().remove(id_);
            id_ = o.id_;
            o.id_ = 0;
        }
        return *this;
    }
    PortRegistration(const PortRegistration&) = delete;
    PortRegistration& operator=(const PortRegistration&) = delete;

private:
    int id_ = 0;
};

// The program's port instructions (IN and OUT); with interrupts enabled, a
// pending interrupt is taken after the instruction, as the CPU would.
uint8_t inb(uint16_t port);
void outb(uint16_t port, uint8_t value);

}  // namespace platform
