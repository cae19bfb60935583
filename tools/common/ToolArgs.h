#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quelm::tools {

// A command line the user got wrong. The tool's main prints it with the usage and exits with 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// --help on the command line: the tool's main prints the usage on standard output and exits with 0.
struct HelpAsked {};

// Walks argv as options, each followed by at most one value.
class Arguments {
public:
    Arguments(int argc, char** argv) : argc_(argc), argv_(argv) {}

    // Moves to the next option; false when none is left.
    bool next();
    std::string_view option() const { return option_; }
    // The current option's value; a UsageError when the command line ends first.
    std::string_view value();
    // For an option the tool does not take itself: HelpAsked for --help, else a UsageError naming it.
    [[noreturn]] void unknown() const;

private:
    int argc_;
    char** argv_;
    int index_ = 0;
    std::string_view option_;
};

// The latest time the tools render, in seconds from a scene's start: about 31 years.
inline constexpr double kMaxSceneTime = 1e9;

// `text` in double quotes, cut short (with "...") when it is too long to be worth printing whole. What
// a terminal would act on rather than show is escaped: control characters as \xNN (C1 ones as \u00NN),
// the format characters that reorder text or show as nothing (bidirectional controls, zero-width
// characters, line and paragraph separators) as \uNNNN, bytes that are not UTF-8 as \xNN, and a quote
// or backslash with a backslash.
std::string quotedShort(std::string_view text);

// A finite number written whole: no blanks around it and nothing after it. The option names the
// value in the error.
double parseNumber(std::string_view option, std::string_view text);
// Like parseNumber, above 0 and at most `max`.
double parsePositive(std::string_view option, std::string_view text, double max);
// Seconds from a scene's start: from 0 up to kMaxSceneTime.
double parseTime(std::string_view option, std::string_view text);
// `seconds`, read from `text`, if it is a time parseTime would take; else the same UsageError.
double checkTime(std::string_view option, double seconds, std::string_view text);
// A whole number from 0 up to `max`, in decimal digits only.
std::size_t parseCount(std::string_view option, std::string_view text, std::size_t max);
// Numbers parted by `separators`, one each and in that order: "x" reads "1024x768", ",@" reads
// "10,20@3". The whole text must match; if it does not, the error names `form` ("WxH") as the one
// expected.
std::vector<double> parseNumbers(std::string_view option, std::string_view text, std::string_view separators,
                                 std::string_view form);

}  // namespace quelm::tools
