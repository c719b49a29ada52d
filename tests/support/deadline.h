// For a test of code that must never wait: an open that waited for a FIFO's
// other end, or a write into a full one, would hold the test for ever, so an
// alarm ends the test program instead, as a failure.
#pragma once

#include <unistd.h>

namespace test {

class Deadline {
public:
    Deadline() { alarm(10); }
    ~Deadline() { alarm(0); }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
};

}  // namespace test
