// ports: every place QDL55_MIDI can name here, and with --probe which of them
// answers as the module.
#include <cstdio>

#include "cli/commands.h"
#include "cli/tool.h"
#include "platform/midi/midi_ports.h"

namespace cli {

namespace {

using platform::ProbeOutcome;

const char* way_word(platform::PortWay way) {
    switch (way) {
    case platform::PortWay::takes: return "input";
    case platform::PortWay::gives: return "output";
    case platform::PortWay::both: return "both";
    }
    return "";
}

const char* outcome_word(ProbeOutcome outcome) {
    switch (outcome) {
    case ProbeOutcome::module: return "module";
    case ProbeOutcome::other: return "other";
    case ProbeOutcome::silent: return "silent";
    case ProbeOutcome::failed: return "failed";
    case ProbeOutcome::not_probed: return "not asked";
    }
    return "";
}

std::string outcome_text(const platform::MidiPlace& place, const platform::ProbeAnswer& a) {
    switch (a.outcome) {
    case ProbeOutcome::module: return "answered as the module";
    case ProbeOutcome::other: return "answered, not as the module";
    case ProbeOutcome::silent: return "no answer";
    case ProbeOutcome::failed: return "not opened: " + a.why;
    case ProbeOutcome::not_probed:
        return place.setting == "module" ? "not asked: built in, always answers" : "not asked: one way only";
    }
    return "";
}

}  // namespace

int ports_command(const Arguments& a) {
    const bool probe = a.flag("--probe");
    const platform::MidiPlaces found = platform::find_midi_places(a.positional);
    std::vector<platform::ProbeAnswer> answers(found.places.size());
    if (probe) answers = platform::probe_midi_places(found.places);
    bool module_found = false;
    for (const platform::ProbeAnswer& answer : answers) module_found |= answer.outcome == ProbeOutcome::module;

    if (a.flag("--json")) {
        std::printf("[\n");
        const std::size_t count = found.places.size() + found.absent.size();
        std::size_t n = 0;
        for (std::size_t i = 0; i < found.places.size(); ++i) {
            const platform::MidiPlace& p = found.places[i];
            std::printf(" {\"setting\": %s, \"direction\": \"%s\", \"about\": %s", json_string(p.setting).c_str(),
                        way_word(p.way), json_string(p.about).c_str());
            if (probe) {
                std::printf(", \"probe\": \"%s\"", outcome_word(answers[i].outcome));
                if (!answers[i].why.empty()) std::printf(", \"why\": %s", json_string(answers[i].why).c_str());
            }
            std::printf("}%s\n", ++n < count ? "," : "");
        }
        for (const platform::AbsentSystem& s : found.absent)
            std::printf(" {\"setting\": null, \"system\": %s, \"absent\": %s}%s\n", json_string(s.system).c_str(),
                        json_string(s.why).c_str(), ++n < count ? "," : "");
        std::printf("]\n");
    } else {
        for (std::size_t i = 0; i < found.places.size(); ++i) {
            const platform::MidiPlace& p = found.places[i];
            std::string line = "QDL55_MIDI=" + p.setting;
            line += std::string(line.size() < 40 ? 40 - line.size() : 1, ' ') + way_word(p.way);
            std::string rest = probe ? outcome_text(p, answers[i]) : p.about;
            if (probe && !p.about.empty() && answers[i].outcome != ProbeOutcome::failed) rest += " (" + p.about + ")";
            if (!rest.empty()) line += std::string(7 - std::string(way_word(p.way)).size(), ' ') + "  " + rest;
            std::printf("%s\n", line.c_str());
        }
        for (const platform::AbsentSystem& s : found.absent) std::printf("%s: %s\n", s.system.c_str(), s.why.c_str());
    }
    return !probe || module_found ? exit_done : exit_failed;
}

}  // namespace cli
