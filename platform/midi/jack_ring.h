// Whole messages through a libjack ring buffer between the process thread and
// one other, in a way ThreadSanitizer can follow.
#pragma once

#include <jack/ringbuffer.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#if defined(__SANITIZE_THREAD__)
#define QDL55_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QDL55_TSAN 1
#endif
#endif
#ifdef QDL55_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace platform {

// libjack is built without ThreadSanitizer, which so cannot see the order a
// ring buffer keeps between its writer and its reader. Each side tells it:
// after it has seen the other side's pointer move, it takes what the other
// side did (acquire); before it moves its own, it gives what it did
// (release). Without this every copy is a race to it, and reporting or even
// suppressing one holds up the process thread long enough to lose the cycle.
inline void ring_acquire([[maybe_unused]] jack_ringbuffer_t* ring) {
#ifdef QDL55_TSAN
    __tsan_acquire(ring);
#endif
}
inline void ring_release([[maybe_unused]] jack_ringbuffer_t* ring) {
#ifdef QDL55_TSAN
    __tsan_release(ring);
#endif
}

// The cycles of a process's clients run in the order the server gives them,
// and memory one client's cycle used as a port buffer may be another's in a
// later cycle: the server's order, which ThreadSanitizer cannot see either,
// is told the same way, each cycle taking what the ones before it did.
inline char jack_cycles;
inline void cycle_begin() {
#ifdef QDL55_TSAN
    __tsan_acquire(&jack_cycles);
#endif
}
inline void cycle_end() {
#ifdef QDL55_TSAN
    __tsan_release(&jack_cycles);
#endif
}

// Writes n bytes into room the caller has seen the ring to have.
inline void ring_put(jack_ringbuffer_t* ring, const void* data, std::size_t n) {
    ring_acquire(ring);
    jack_ringbuffer_data_t room[2];
    jack_ringbuffer_get_write_vector(ring, room);
    const std::size_t first = std::min(n, room[0].len);
    if (first > 0) std::memcpy(room[0].buf, data, first);
    if (n > first) std::memcpy(room[1].buf, static_cast<const char*>(data) + first, n - first);
    ring_release(ring);
    jack_ringbuffer_write_advance(ring, n);
}

// Copies out n bytes the caller has seen in the ring, leaving them there.
inline void ring_peek(jack_ringbuffer_t* ring, void* out, std::size_t n) {
    ring_acquire(ring);
    jack_ringbuffer_peek(ring, static_cast<char*>(out), n);
}

// Passes over n bytes the caller has seen in the ring (and perhaps copied).
inline void ring_skip(jack_ringbuffer_t* ring, std::size_t n) {
    ring_release(ring);
    jack_ringbuffer_read_advance(ring, n);
}

// A message in a ring: its length, then its bytes.
using RingMessageLength = uint32_t;

// Puts a whole message in with one advance, so that the reader never sees
// half of it; false, with nothing put, when the ring has no room for it.
inline bool ring_put_message(jack_ringbuffer_t* ring, const void* bytes, RingMessageLength length) {
    if (jack_ringbuffer_write_space(ring) < sizeof length + length) return false;
    ring_acquire(ring);
    jack_ringbuffer_data_t room[2];
    jack_ringbuffer_get_write_vector(ring, room);
    std::size_t at = 0;
    auto copy = [&room, &at](const void* from, std::size_t n) {
        const auto* p = static_cast<const char*>(from);
        while (n > 0) {
            const bool first = at < room[0].len;
            jack_ringbuffer_data_t& part = first ? room[0] : room[1];
            const std::size_t offset = first ? at : at - room[0].len;
            const std::size_t k = std::min(n, part.len - offset);
            std::memcpy(part.buf + offset, p, k);
            p += k;
            n -= k;
            at += k;
        }
    };
    copy(&length, sizeof length);
    copy(bytes, length);
    ring_release(ring);
    jack_ringbuffer_write_advance(ring, sizeof length + length);
    return true;
}

// The length of the message at the ring's front once all of it is there.
inline std::optional<RingMessageLength> ring_front_message(jack_ringbuffer_t* ring) {
    RingMessageLength length = 0;
    const std::size_t ready = jack_ringbuffer_read_space(ring);
    if (ready < sizeof length) return std::nullopt;
    ring_peek(ring, &length, sizeof length);
    if (ready < sizeof length + length) return std::nullopt;
    return length;
}

// Copies the front message's bytes to out (none when out is null) and passes
// over it; length is what ring_front_message gave.
inline void ring_take_message(jack_ringbuffer_t* ring, void* out, RingMessageLength length) {
    ring_skip(ring, sizeof length);
    if (out) ring_peek(ring, out, length);
    ring_skip(ring, length);
}

}  // namespace platform
