// The PC's I/O port space: devices register handlers for their ports; a port
// nobody answers reads 0xFF, as on the ISA bus.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/bus/cpu.h"

namespace platform {

struct PortHandler {
    uint16_t first = 0;
    uint16_t count = 0;
    std::function<uint8_t(uint16_t port)> read;
    std::function<void(uint16_t port, uint8_t value)> write;
};

class IoBus {
public:
    IoBus();
    ~IoBus();
    IoBus(const IoBus&) = delete;
    IoBus& operator=(const IoBus&) = delete;

    // Returns an id for remove(); handlers must not overlap.
    int add(PortHandler handler);
    // Returns once no thread is inside any handler, so the device may go;
    // never called from a handler.
    void remove(int id);

    // A port access takes no lock: a driver's counted wait reads a status
    // port tens of thousands of times. The thread notes itself inside (see
    // io_bus.cpp), and add and remove wait until the threads that may use
    // the table they replace have left it.
    uint8_t read(uint16_t port);
    void write(uint16_t port, uint8_t value);

private:
    struct Table;
    class Inside;
    void replace(Table* next);  // callers hold change_mutex_

    std::atomic<const Table*> table_;
    std::mutex change_mutex_;  // one add or remove at a time
    int next_id_ = 1;
};

inline IoBus& io_bus() {
    // Never destroyed: a thread may still use a port while the process ends.
    static IoBus& bus = *new IoBus;
    return bus;
}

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
// Inline: a driver's counted wait is little else.
inline uint8_t inb(uint16_t port) {
    const uint8_t value = io_bus().read(port);
    cpu::take_pending_interrupts();
    return value;
}
inline void outb(uint16_t port, uint8_t value) {
    io_bus().write(port, value);
    cpu::take_pending_interrupts();
}

}  // namespace platform
