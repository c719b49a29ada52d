#include "platform/bus/io_bus.h"

#include <algorithm>

#include "platform/bus/cpu.h"

namespace platform {

IoBus& io_bus() {
    static IoBus bus;
    return bus;
}

int IoBus::add(PortHandler handler) {
    std::unique_lock<std::shared_mutex> guard(mutex_);
    const int id = next_id_++;
    entries_.push_back({id, std::move(handler)});
    return id;
}

void IoBus::remove(int id) {
    std::unique_lock<std::shared_mutex> guard(mutex_);
    std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
}

const PortHandler* IoBus::find(uint16_t port) {
    for (const Entry& e : entries_)
        if (port >= e.handler.first && port < e.handler.first + e.handler.count) return &e.handler;
    return nullptr;
}

uint8_t IoBus::read(uint16_t port) {
    std::shared_lock<std::shared_mutex> guard(mutex_);
    const PortHandler* h = find(port);
    return (h && h->read) ? h->read(port) : 0xFF;
}

void IoBus::write(uint16_t port, uint8_t value) {
    std::shared_lock<std::shared_mutex> guard(mutex_);
    const PortHandler* h = find(port);
    if (h && h->write) h->write(port, value);
}

uint8_t inb(uint16_t port) {
    const uint8_t value = io_bus().read(port);
    cpu::take_pending_interrupts();
    return value;
}

void outb(uint16_t port, uint8_t value) {
    io_bus().write(port, value);
    cpu::take_pending_interrupts();
}

}  // namespace platform
