#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The steps of one update, in the order the update sequence enters them, and their names: the
// one table of them. The names travel on the command line's worker lines and key the steps'
// seconds in its JSON report. Plain C++.
enum class UpdateStep { Open, Probe, Load, Activate, Erase, Write, Done };

inline constexpr struct {
    UpdateStep step;
    const char* name;
} UpdateStepNames[] = {
    {UpdateStep::Open, "open"},         {UpdateStep::Probe, "probe"}, {UpdateStep::Load, "load"},
    {UpdateStep::Activate, "activate"}, {UpdateStep::Erase, "erase"}, {UpdateStep::Write, "write"},
    {UpdateStep::Done, "done"},
};

constexpr const char* stepName(UpdateStep step) {
    for (const auto& entry : UpdateStepNames) {
        if (entry.step == step) {
            return entry.name;
        }
    }
    return "";
}

constexpr std::optional<UpdateStep> stepNamed(std::string_view name) {
    for (const auto& entry : UpdateStepNames) {
        if (name == entry.name) {
            return entry.step;
        }
    }
    return std::nullopt;
}

// Where an update stands: the step it is in and, within erase and write, the bytes done of the
// bytes the step covers. The update sequence reports each step as it enters it, with no counts;
// erase and write then report their counts, from done 0 on, after every acknowledged command.
struct StepProgress {
    UpdateStep step = UpdateStep::Open;
    std::int64_t done = 0;
    // 0 for a step entered, and for a step without counts.
    std::int64_t total = 0;
    // Write: where the image's data ends. Every command carries a whole 3584 bytes, so the
    // step covers the data rounded up to whole commands.
    std::int64_t dataEnd = 0;
    // Erase, write: the command at `done` failed and the step ends there.
    bool failed = false;

    bool counted() const { return total > 0; }
};
