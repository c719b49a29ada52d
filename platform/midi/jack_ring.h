// Whole messages through a libjack ring buffer between the process thread and
// one other, in a way ThreadSanitizer can follow.
#pragma once

#include <jack/ringbuffer.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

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

}  // namespace platform
