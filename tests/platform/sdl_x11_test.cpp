// The window's X error handler, against an X server of the test's own: an
// error for a message to a window that is gone is let pass, every other error
// still reaches the handler that was there before.
#include "platform/frontend/sdl_x11.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scratch_directory.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace {

std::filesystem::path find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const auto candidate = std::filesystem::path(folder) / name;
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Xvfb on a display number it picks itself, stopped by its process id.
class XServer {
public:
    explicit XServer(const std::filesystem::path& xvfb) {
        server_ = std::make_unique<test::Child>(
            std::vector<std::string>{xvfb.string(), "-displayfd", "1", "-nolisten", "tcp"},
            std::map<std::string, std::string>{}, scratch_.path(), scratch_.path() / "xvfb");
        // It writes the number once it takes connections; the bound only keeps a broken server from hanging the test.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (server_->out().find('\n') == std::string::npos && server_->running() &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string out = server_->out();
        if (out.find('\n') != std::string::npos) name_ = ":" + out.substr(0, out.find('\n'));
    }
    ~XServer() { server_->stop(SIGTERM); }  // Xvfb removes its lock file on SIGTERM

    const std::string& name() const { return name_; }  // empty: it did not start
    std::string log() const { return server_->err(); }

private:
    test::ScratchFolder scratch_{"qdl_xvfb"};
    std::unique_ptr<test::Child> server_;
    std::string name_;
};

struct XError {
    int error_code;
    int request_code;
};
std::vector<XError> passed_on;  // what reached the handler installed before

int record_error(::Display*, XErrorEvent* error) {
    passed_on.push_back({error->error_code, error->request_code});
    return 0;
}

struct RequestCase {
    const char* what;
    void (*make)(::Display* x, ::Window gone, ::Window live);
    bool passed_on;  // else no handler after the window's sees it
    int error_code;
    int request_code;
};

const RequestCase request_cases[] = {
    {"a message to a window that is gone",
     [](::Display* x, ::Window gone, ::Window) {
         XEvent event{};
         event.xclient.type = ClientMessage;
         event.xclient.window = gone;
         event.xclient.format = 8;
         XSendEvent(x, gone, False, NoEventMask, &event);
     },
     false, BadWindow, X_SendEvent},
    {"a window that is gone, mapped", [](::Display* x, ::Window gone, ::Window) { XMapWindow(x, gone); }, true,
     BadWindow, X_MapWindow},
    {"a property named by an atom that does not exist",
     [](::Display* x, ::Window, ::Window live) {
         const unsigned char data = 0;
         XChangeProperty(x, live, static_cast<Atom>(0x7FFFFFF), XA_STRING, 8, PropModeReplace, &data, 1);
     },
     true, BadAtom, X_ChangeProperty},
};

TEST(WindowXErrors, OnlyMessagesToClosedWindowsAreLetPass) {
    const auto xvfb = find_program("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    XServer server(xvfb);
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start: " << server.log();
    ::Display* x = XOpenDisplay(server.name().c_str());
    ASSERT_NE(x, nullptr) << "cannot open " << server.name();

    const XErrorHandler default_handler = XSetErrorHandler(record_error);
    platform::tolerate_messages_to_closed_windows();
    const ::Window root = DefaultRootWindow(x);
    const ::Window live = XCreateSimpleWindow(x, root, 0, 0, 10, 10, 0, 0, 0);
    const ::Window gone = XCreateSimpleWindow(x, root, 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(x, gone);
    XSync(x, False);

    for (const RequestCase& c : request_cases) {
        passed_on.clear();
        c.make(x, gone, live);
        XSync(x, False);
        if (c.passed_on) {
            ASSERT_EQ(passed_on.size(), 1u) << c.what;
            EXPECT_EQ(passed_on[0].error_code, c.error_code) << c.what;
            EXPECT_EQ(passed_on[0].request_code, c.request_code) << c.what;
        } else {
            EXPECT_TRUE(passed_on.empty()) << c.what << ": passed on error " << passed_on[0].error_code
                                           << " of request " << passed_on[0].request_code;
        }
    }
    XSetErrorHandler(default_handler);
    XCloseDisplay(x);
}

}  // namespace
