#include "platform/dos/host_link.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/video/display.h"
#include "platform/input/keyboard.h"
#include "platform/machine/machine.h"

namespace platform {

namespace {

// A message: type, 32-bit length, payload.
bool write_all(int fd, const uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool read_all(int fd, uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool send_message(int fd, uint8_t type, const std::vector<uint8_t>& payload = {}) {
    std::vector<uint8_t> m;
    m.reserve(5 + payload.size());
    m.push_back(type);
    const uint32_t n = static_cast<uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) m.push_back(static_cast<uint8_t>(n >> (8 * i)));
    m.insert(m.end(), payload.begin(), payload.end());
    return write_all(fd, m.data(), m.size());
}

bool receive_message(int fd, uint8_t& type, std::vector<uint8_t>& payload) {
    std::array<uint8_t, 5> head{};
    if (!read_all(fd, head.data(), head.size())) return false;
    type = head[0];
    const uint32_t n =
        static_cast<uint32_t>(head[1] | (head[2] << 8) | (head[3] << 16)) | (static_cast<uint32_t>(head[4]) << 24);
    if (n > (1u << 24)) return false;
    payload.resize(n);
    return read_all(fd, payload.data(), n);
}

void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
uint32_t get16(const std::vector<uint8_t>& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }

std::vector<uint8_t> encode_picture(const Picture& p) {
    std::vector<uint8_t> b;
    b.reserve(5 + 16 * 3 + p.pixels.size());
    put16(b, static_cast<uint32_t>(p.width));
    put16(b, static_cast<uint32_t>(p.height));
    b.push_back(p.text_mode ? 1 : 0);
    for (uint32_t c : p.palette) {
        b.push_back(static_cast<uint8_t>(c >> 16));
        b.push_back(static_cast<uint8_t>(c >> 8));
        b.push_back(static_cast<uint8_t>(c));
    }
    b.insert(b.end(), p.pixels.begin(), p.pixels.end());
    return b;
}

bool decode_picture_message(const std::vector<uint8_t>& b, Picture& p) {
    constexpr std::size_t head = 5 + 16 * 3;
    if (b.size() < head) return false;
    const int width = static_cast<int>(get16(b, 0)), height = static_cast<int>(get16(b, 2));
    if (b.size() != head + static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) return false;
    p.width = width;
    p.height = height;
    p.text_mode = b[4] != 0;
    for (std::size_t i = 0; i < 16; ++i)
        p.palette[i] =
            (static_cast<uint32_t>(b[5 + 3 * i]) << 16) | (static_cast<uint32_t>(b[6 + 3 * i]) << 8) | b[7 + 3 * i];
    p.pixels.assign(b.begin() + head, b.end());
    return true;
}

// The parent's answer to a key request.
std::atomic<bool> break_pressed{false};

// Sleeps until the keyboard has news or the child's end of the socket does
// (a message, or its close when the child ended); false for the latter.
bool wait_for_keyboard(int fd) {
    const int notice = keyboard().notice_fd();
    std::array<pollfd, 2> waits = {pollfd{notice, POLLIN, 0}, pollfd{fd, POLLIN, 0}};
    // Without a notice (no descriptor left to make one) the keyboard is looked at every 5 ms.
    const int timeout_ms = notice >= 0 ? -1 : 5;
    for (;;) {
        const int n = ::poll(waits.data(), waits.size(), timeout_ms);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        return waits[1].revents == 0;
    }
}

void answer_key_request(int fd, bool wait) {
    for (;;) {
        keyboard().clear_notice();
        if (break_pressed.exchange(false) || keyboard().quit_pending()) {
            // A window asked to close ends the child's wait as a Ctrl-Break would.
            send_message(fd, host_message::key_break);
            return;
        }
        if (const auto key = keyboard().take()) {
            send_message(fd, host_message::key, {key_char(*key), key_scan(*key)});
            return;
        }
        if (break_pressed.load()) continue;  // the key script's Ctrl-Break, met by take
        if (!wait) {
            send_message(fd, host_message::no_key);
            return;
        }
        if (machine_settings().screen == ScreenKind::headless) {
            // The script has nothing left to hand over: the blocking read ends the run.
            const auto key = keyboard().read();
            if (key) send_message(fd, host_message::key, {key_char(*key), key_scan(*key)});
            return;
        }
        // A child that ended or spoke out of turn gets no answer; the caller's
        // read finds out which.
        if (!wait_for_keyboard(fd)) return;
    }
}

// Child side.
int host_fd = -1;
uint64_t sent_version = 0;

void send_frame_if_changed() {
    if (display().version() == sent_version) return;
    sent_version = display().version();
    std::vector<uint8_t> payload;
    {
        auto lock = display().lock();
        payload = encode_picture(display().picture());
    }
    send_message(host_fd, host_message::frame, payload);
}

[[noreturn]] void host_gone() {
    // Without its host the program has no monitor or keyboard left.
    std::_Exit(255);
}

void hosted_feed(bool wait) {
    send_frame_if_changed();
    if (!send_message(host_fd, host_message::key_request, {static_cast<uint8_t>(wait ? 1 : 0)})) host_gone();
    uint8_t type = 0;
    std::vector<uint8_t> payload;
    if (!receive_message(host_fd, type, payload)) host_gone();
    if (type == host_message::key && payload.size() == 2) {
        keyboard().push(make_key(payload[1], payload[0]));
    } else if (type == host_message::key_break) {
        keyboard().press_break();
    }
}

}  // namespace

void serve_hosted_program(int fd) {
    Picture before;
    {
        auto lock = display().lock();
        before = display().picture();
    }
    break_pressed = false;
    auto previous_break = keyboard().set_break_handler([] { break_pressed = true; });

    uint8_t type = 0;
    std::vector<uint8_t> payload;
    while (receive_message(fd, type, payload)) {
        switch (type) {
        case host_message::hello: {
            uint8_t mode = 0x03;
            {
                auto lock = display().lock();
                const Picture& p = display().picture();
                if (!p.text_mode) mode = p.width == 720 ? 0x07 : 0x10;
            }
            send_message(fd, host_message::mode, {mode});
            break;
        }
        case host_message::frame: {
            Picture shown;
            if (!decode_picture_message(payload, shown)) break;
            {
                auto lock = display().lock();
                display().picture() = std::move(shown);
            }
            display().changed();
            break;
        }
        case host_message::key_request: answer_key_request(fd, !payload.empty() && payload[0] != 0); break;
        case host_message::flush: keyboard().flush(); break;
        default: break;
        }
    }

    keyboard().set_break_handler(std::move(previous_break));
    {
        auto lock = display().lock();
        display().picture() = std::move(before);
    }
    display().changed();
}

std::optional<int> host_descriptor() {
    const char* v = std::getenv(host_fd_variable);
    if (!v || !*v) return std::nullopt;
    char* end = nullptr;
    const long fd = std::strtol(v, &end, 10);
    if (*end != '\0' || fd < 0 || fd > 65535) return std::nullopt;
    return static_cast<int>(fd);
}

uint8_t connect_to_host(int fd) {
    host_fd = fd;
    uint8_t mode = 0x03;
    uint8_t type = 0;
    std::vector<uint8_t> payload;
    if (!send_message(fd, host_message::hello) || !receive_message(fd, type, payload)) host_gone();
    if (type == host_message::mode && payload.size() == 1) mode = payload[0];
    sent_version = display().version();
    return mode;
}

void take_host_keyboard() { keyboard().set_feeder(hosted_feed); }

void host_flush_keyboard() {
    if (host_fd >= 0) send_message(host_fd, host_message::flush);
}

}  // namespace platform
