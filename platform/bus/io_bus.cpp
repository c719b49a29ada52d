#include "platform/bus/io_bus.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

// How a port access stays cheap and a device can still go safely.
//
// The handlers sit in a table that is never changed once published: add and
// remove publish a new one. Each thread that uses the bus has a slot whose
// count it makes odd while it is inside the table and even when it has left.
// Before the old table is freed (and before remove returns, so before the
// device goes), the changer waits until every slot that was odd has moved on.
//
// A thread must make its slot odd before it reads the table pointer, and the
// changer must see that after it has published the new table: a store, then
// a load of another place, on each side. Ordinarily that asks for a full
// fence (a locked instruction) on every access. With the kernel's membarrier
// the cost moves to the changer, which is rare: it makes every running thread
// of the process pass a full fence, so the accessing side needs only a
// compiler fence. Without membarrier each access uses a sequentially
// consistent store instead.

struct IoBus::Table {
    struct Entry {
        int id;
        PortHandler handler;
    };
    std::vector<Entry> entries;
    // For the ISA range: 1 + the entry of each port, 0 for none.
    static constexpr uint16_t mapped_ports = 0x400;
    std::array<uint16_t, mapped_ports> entry_of{};

    void index() {
        entry_of.fill(0);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const PortHandler& h = entries[i].handler;
            for (uint32_t p = h.first; p < uint32_t{h.first} + h.count && p < mapped_ports; ++p)
                entry_of[p] = static_cast<uint16_t>(i + 1);
        }
    }
    const PortHandler* find(uint16_t port) const {
        if (port < mapped_ports) return entry_of[port] ? &entries[entry_of[port] - 1u].handler : nullptr;
        for (const Entry& e : entries)
            if (port >= e.handler.first && port < e.handler.first + e.handler.count) return &e.handler;
        return nullptr;
    }
};

namespace {

// Registered before main; an access made before that (from a static
// constructor elsewhere) takes the fenced way, which is always safe.
const bool membarrier_registered = syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;

// One per thread that has used the bus, never freed: a thread that ends gives
// its slot back for the next, and a changer may walk the list at any time.
struct alignas(64) Slot {
    std::atomic<uint64_t> count{0};  // odd while the thread is inside the table
    std::atomic<bool> taken{true};
    Slot* next = nullptr;  // set before the slot is pushed, never changed after
};
std::atomic<Slot*> slots{nullptr};

Slot* take_slot() {
    for (Slot* s = slots.load(std::memory_order_acquire); s; s = s->next) {
        bool expected = false;
        if (s->taken.compare_exchange_strong(expected, true, std::memory_order_acquire)) return s;
    }
    auto* s = new Slot;
    s->next = slots.load(std::memory_order_relaxed);
    while (!slots.compare_exchange_weak(s->next, s, std::memory_order_release, std::memory_order_relaxed)) {
    }
    return s;
}

// Plain thread-locals, so that an access reaches them without a call; the
// slot goes back when the thread ends through the one below, made once.
thread_local Slot* this_thread_slot = nullptr;
thread_local int this_thread_depth = 0;  // a handler that uses the bus itself stays inside the outer access

struct SlotReturn {
    ~SlotReturn() {
        if (this_thread_slot) this_thread_slot->taken.store(false, std::memory_order_release);
        this_thread_slot = nullptr;  // a later access (in the process's own exit) takes another
    }
};

Slot* this_thread_takes_slot() {
    thread_local SlotReturn slot_return;
    this_thread_slot = take_slot();
    return this_thread_slot;
}

}  // namespace

// The calling thread inside the current table for one access.
class IoBus::Inside {
public:
    explicit Inside(const IoBus& bus) {
        if (this_thread_depth++ == 0) {
            Slot* slot = this_thread_slot ? this_thread_slot : this_thread_takes_slot();
            const uint64_t count = slot->count.load(std::memory_order_relaxed) + 1;
            if (membarrier_registered) {
                slot->count.store(count, std::memory_order_relaxed);
                std::atomic_signal_fence(std::memory_order_seq_cst);
            } else {
                slot->count.store(count, std::memory_order_seq_cst);
            }
        }
        table_ = bus.table_.load(std::memory_order_seq_cst);
    }
    ~Inside() {
        if (--this_thread_depth == 0) {
            Slot* slot = this_thread_slot;
            slot->count.store(slot->count.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        }
    }
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;
    const Table& table() const { return *table_; }

private:
    const Table* table_;
};

IoBus::IoBus() : table_(new Table) {}

IoBus::~IoBus() { delete table_.load(); }

void IoBus::replace(Table* next) {
    next->index();
    const Table* old = table_.exchange(next, std::memory_order_seq_cst);
    if (membarrier_registered) syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
    // Who is inside now may hold the old table; who comes from here on finds
    // the new one. Each odd count is waited for until it changes.
    std::vector<std::pair<const Slot*, uint64_t>> inside;
    for (const Slot* s = slots.load(std::memory_order_acquire); s; s = s->next) {
        if (s == this_thread_slot) continue;
        const uint64_t count = s->count.load(std::memory_order_seq_cst);
        if (count % 2 == 1) inside.emplace_back(s, count);
    }
    for (const auto& [slot, count] : inside)
        while (slot->count.load(std::memory_order_acquire) == count)
            std::this_thread::sleep_for(std::chrono::microseconds(20));
    delete old;
}

int IoBus::add(PortHandler handler) {
    std::lock_guard<std::mutex> guard(change_mutex_);
    auto* next = new Table(*table_.load());
    const int id = next_id_++;
    next->entries.push_back({id, std::move(handler)});
    replace(next);
    return id;
}

void IoBus::remove(int id) {
    std::lock_guard<std::mutex> guard(change_mutex_);
    auto* next = new Table(*table_.load());
    std::erase_if(next->entries, [id](const Table::Entry& e) { return e.id == id; });
    replace(next);
}

uint8_t IoBus::read(uint16_t port) {
    const Inside inside(*this);
    const PortHandler* h = inside.table().find(port);
    return (h && h->read) ? h->read(port) : 0xFF;
}

void IoBus::write(uint16_t port, uint8_t value) {
    const Inside inside(*this);
    const PortHandler* h = inside.table().find(port);
    if (h && h->write) h->write(port, value);
}

}  // namespace platform
