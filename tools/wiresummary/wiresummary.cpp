// Sums up what crossed the wire in one update, from the simulated device's transcript.
//   wiresummary TRANSCRIPT
// Prints one line: the commands the device received and the rates the line was set to. Exit
// code 2 when the transcript cannot be read.

#include <cstdio>
#include <string>
#include <vector>

#include "Transcript.h"

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: wiresummary TRANSCRIPT\n");
        return 2;
    }
    std::vector<sim::TranscriptLine> lines;
    std::string error;
    if (!sim::readTranscriptFile(argv[1], lines, error)) {
        std::fprintf(stderr, "wiresummary: %s\n", error.c_str());
        return 2;
    }
    const sim::WireSummary wire = sim::summarizeTranscript(lines);
    std::printf("%d device commands, %d sync, %d information, %d erase, %d write",
                wire.deviceCommands, wire.syncs, wire.infos, wire.erases, wire.writes);
    for (std::size_t i = 0; i < wire.rates.size(); ++i) {
        std::printf("%s%ld", i == 0 ? "; line rate set to " : ", ", wire.rates[i]);
    }
    std::printf("\n");
    return 0;
}
