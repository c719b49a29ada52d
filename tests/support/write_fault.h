// The settings that make a program started by the tests meet a fault at its
// N-th write to a file (write_fault.cpp, preloaded): a signal right after that
// write, or a failed write from there on.
#pragma once

#include <cstdlib>
#include <map>
#include <string>

namespace test {

enum class WriteFault { signal, error };

inline std::map<std::string, std::string> write_fault(const std::string& file, long at, WriteFault what, int value) {
    std::map<std::string, std::string> env = {
        {"LD_PRELOAD", QDL55_WRITE_FAULT},
        {"WRITE_FAULT_FILE", file},
        {"WRITE_FAULT_AT", std::to_string(at)},
        {what == WriteFault::signal ? "WRITE_FAULT_SIGNAL" : "WRITE_FAULT_ERRNO", std::to_string(value)},
    };
    // A sanitized program wants its runtime first; the preloaded library comes before it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
    return env;
}

}  // namespace test
