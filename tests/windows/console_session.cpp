// Runs a console program on a console of its own and, at given points of its output, raises the
// console's control events, as a person at that console presses Ctrl+C or Ctrl+Break:
//   win32_console_session.exe OUTFILE [TEXT EVENT]... -- PROGRAM [ARGUMENTS]...
// The program's standard output goes to OUTFILE, its standard error to the console. Each EVENT
// (c: Ctrl+C, break: Ctrl+Break) is raised once OUTFILE holds its TEXT, one after another. When
// the program has ended, one line on this program's standard error tells the console's output
// code page and its output mode before and after:
//   console: code page 437 -> 437, mode 0x3 -> 0x3
// Ends with the program's exit code; 120 when it cannot be started, 121 when a text never came
// or the program did not end within SessionMs (it is then ended).
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The whole session's bound, the program's run included.
constexpr DWORD SessionMs = 120000;

// Says `text` on this program's own standard error, ends the program and returns 121.
int giveUp(HANDLE ownError, HANDLE process, const std::string& text) {
    DWORD written = 0;
    WriteFile(ownError, text.data(), DWORD(text.size()), &written, nullptr);
    TerminateProcess(process, 121);
    return 121;
}

std::wstring quoted(const std::wstring& argument) {
    std::wstring out = L"\"";
    int backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(std::size_t(c == L'"' ? 2 * backslashes + 1 : backslashes), L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(std::size_t(2 * backslashes), L'\\');
    return out + L"\"";
}

std::string fileText(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string narrow(const std::wstring& text) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    int at = 2;
    std::vector<std::pair<std::string, DWORD>> steps;
    while (at + 1 < argc && std::wcscmp(argv[at], L"--") != 0) {
        steps.emplace_back(narrow(argv[at]), std::wcscmp(argv[at + 1], L"break") == 0
                                                 ? CTRL_BREAK_EVENT
                                                 : CTRL_C_EVENT);
        at += 2;
    }
    if (argc < 2 || at >= argc || std::wcscmp(argv[at], L"--") != 0 || at + 1 >= argc) {
        std::fputs("usage: win32_console_session ERRFILE [TEXT EVENT]... -- PROGRAM [ARGS]...\n",
                   stderr);
        return 120;
    }
    const std::wstring outFile = argv[1];
    // Taken before the console changes: AllocConsole points the standard handles at the new one.
    const HANDLE ownError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring commandLine;
    for (int i = at + 1; i < argc; ++i) {
        commandLine += (commandLine.empty() ? L"" : L" ") + quoted(argv[i]);
    }

    // A console for the program and this one, whatever started this one.
    FreeConsole();
    if (!AllocConsole()) {
        std::fprintf(stderr, "no console: error %lu\n", GetLastError());
        return 120;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE out =
        CreateFileW(outFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    const UINT codePageBefore = GetConsoleOutputCP();
    DWORD modeBefore = 0;
    GetConsoleMode(console, &modeBefore);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = console;
    PROCESS_INFORMATION process{};
    if (out == INVALID_HANDLE_VALUE || console == INVALID_HANDLE_VALUE ||
        !CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::fprintf(stderr, "cannot start the program: error %lu\n", GetLastError());
        return 120;
    }
    CloseHandle(process.hThread);
    // This program stays on the console, ignoring its events.
    SetConsoleCtrlHandler(nullptr, TRUE);
    const ULONGLONG deadline = GetTickCount64() + SessionMs;
    const auto timeLeft = [deadline] {
        const ULONGLONG now = GetTickCount64();
        return now < deadline ? DWORD(deadline - now) : 0;
    };
    for (const auto& [text, event] : steps) {
        while (fileText(outFile).find(text) == std::string::npos) {
            if (WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0 || timeLeft() == 0) {
                return giveUp(ownError, process.hProcess,
                              "the program ended or ran out of time before \"" + text + "\"\n");
            }
        }
        GenerateConsoleCtrlEvent(event, 0);
    }
    if (WaitForSingleObject(process.hProcess, timeLeft()) != WAIT_OBJECT_0) {
        return giveUp(ownError, process.hProcess, "the program did not end in time\n");
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    DWORD modeAfter = 0;
    GetConsoleMode(console, &modeAfter);
    char line[128];
    const int length =
        std::snprintf(line, sizeof line, "console: code page %u -> %u, mode 0x%lx -> 0x%lx\n",
                      codePageBefore, GetConsoleOutputCP(), modeBefore, modeAfter);
    DWORD written = 0;
    WriteFile(ownError, line, DWORD(length), &written, nullptr);
    return int(code);
}
