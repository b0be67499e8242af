// Stands in for the flasher where the real one cannot produce the case. It notes each start
// (its port argument and its current directory) in "standin-runs.txt" in its current directory,
// then does what FLASHER_STANDIN says:
//   write:TEXT   writes TEXT into status.dat (\r and \n in TEXT stand for line breaks)
//   nothing      ends without writing
//   kill         kills itself without writing
// FLASHER_STANDIN_MS, when set, is how long it runs before that.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

std::string unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'r' || text[i + 1] == 'n')) {
            out += text[i + 1] == 'r' ? '\r' : '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    char cwd[4096] = {};
    if (getcwd(cwd, sizeof cwd) == nullptr) {
        return 2;
    }
    std::ofstream("standin-runs.txt", std::ios::app)
        << (argc > 1 ? argv[1] : "") << ' ' << argc - 1 << ' ' << cwd << '\n';

    if (const char* ms = std::getenv("FLASHER_STANDIN_MS")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms)));
    }
    const char* mode = std::getenv("FLASHER_STANDIN");
    const std::string action = mode != nullptr ? mode : "nothing";
    if (action.rfind("write:", 0) == 0) {
        std::ofstream("status.dat", std::ios::binary) << unescaped(action.substr(6));
    } else if (action == "kill") {
        std::raise(SIGKILL);
    }
    return 0;
}
