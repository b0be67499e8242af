#pragma once

#include <functional>
#include <string>
#include <vector>

// The benchmark drivers' command lines: options with a value ("--out PATH"), flags ("--keep")
// and --help. A driver names its options and where each goes; parse() fills them in.
class BenchOptions {
public:
    // `usage` is what --help prints, and what a wrong command line gets after its fault.
    BenchOptions(std::string program, std::string usage);

    void flag(const char* name, bool& set);
    void text(const char* name, std::string& value, bool required = false);
    // Made absolute: the programs a driver starts run in folders of their own.
    void path(const char* name, std::string& value, bool required = false);
    // A whole number from `least` to `most`, decimal or, after "0x", hexadecimal.
    template <typename Number>
    void number(const char* name, Number& value, long least, long most) {
        custom(name, [&value, least, most](const std::string& text) {
            long read = 0;
            if (!readNumber(text, least, most, read)) {
                return false;
            }
            value = static_cast<Number>(read);
            return true;
        });
    }
    // A value that `read` takes in, saying whether it was one.
    void custom(const char* name, std::function<bool(const std::string&)> read,
                bool required = false);

    // Fills in what the command line gives. --help prints the usage and ends the program with
    // 0; a wrong command line gets what is wrong and the usage on standard error, and ends the
    // program with 2.
    void parse(int argc, char** argv);

    static bool readNumber(const std::string& text, long least, long most, long& value);

private:
    struct Option {
        std::string name;
        bool required = false;
        bool seen = false;
        // Set for a flag; a flag takes no value.
        bool* flag = nullptr;
        std::function<bool(const std::string&)> read;
    };

    Option& add(const char* name);
    // What is wrong with the command line, or nothing; `help` is set when --help was asked for.
    std::string read(int argc, char** argv, bool& help);

    std::string Program;
    std::string Usage;
    std::vector<Option> Options;
};
