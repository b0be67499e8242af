/*
 * Turns a command line into values written straight into the caller's variables. Registering an
 * option stores either a pointer to a bool or a reader function, and parse() then runs read() over
 * the arguments and prints or exits according to its result. The registered variables are held by
 * reference, so they must still exist when parse() is called.
 */
#include "BenchOptions.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

BenchOptions::BenchOptions(std::string program, std::string usage)
    : Program(std::move(program)), Usage(std::move(usage)) {}

// The reference is good only until the next add(), since growing the vector can move its elements.
BenchOptions::Option& BenchOptions::add(const char* name) {
    Option& option = Options.emplace_back();
    option.name = name;
    return option;
}

void BenchOptions::flag(const char* name, bool& set) {
    add(name).flag = &set;
}

void BenchOptions::text(const char* name, std::string& value, bool required) {
    custom(
        name,
        [&value](const std::string& text) {
            value = text;
            return true;
        },
        required);
}

void BenchOptions::path(const char* name, std::string& value, bool required) {
    custom(
        name,
        [&value](const std::string& text) {
            value = std::filesystem::absolute(text).string();
            return true;
        },
        required);
}

void BenchOptions::custom(const char* name, std::function<bool(const std::string&)> read,
                          bool required) {
    Option& option = add(name);
    option.read = std::move(read);
    option.required = required;
}

// Base 0 lets strtol read "0x1F" as 31. The end check turns down "12k", and errno catches a number
// too large for long. `value` is written even when the answer is false.
bool BenchOptions::readNumber(const std::string& text, long least, long most, long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 0);
    return !text.empty() && *end == '\0' && errno == 0 && value >= least && value <= most;
}

std::string BenchOptions::read(int argc, char** argv, bool& help) {
    help = false;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help") {
            help = true;
            return {};
        }
        Option* option = nullptr;
        // The search runs to the end, so when a name was added twice the later entry wins.
        for (Option& candidate : Options) {
            if (candidate.name == name) {
                option = &candidate;
            }
        }
        if (option == nullptr) {
            return "unknown option " + name;
        }
        option->seen = true;
        if (option->flag != nullptr) {
            *option->flag = true;
            continue;
        }
        if (i + 1 >= argc) {
            return name + " needs a value";
        }
        // Moves i past the value, so a value that looks like an option, even "--help", is not read
        // as one.
        const std::string value = argv[++i];
        if (!option->read(value)) {
            return "not a value for " + name + ": " + value;
        }
    }
    for (const Option& option : Options) {
        if (option.required && !option.seen) {
            return option.name + " is needed";
        }
    }
    return {};
}

void BenchOptions::parse(int argc, char** argv) {
    bool help = false;
    const std::string problem = read(argc, argv, help);
    if (help) {
        std::fputs(Usage.c_str(), stdout);
        std::exit(0);
    }
    if (!problem.empty()) {
        std::fprintf(stderr, "%s: %s\n%s", Program.c_str(), problem.c_str(), Usage.c_str());
        std::exit(2);
    }
}
