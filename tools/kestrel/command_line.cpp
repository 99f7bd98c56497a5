// SPDX-License-Identifier: MIT
#include "command_line.h"

#include <getopt.h>

#include <vector>

#include "firmware_guard.h"
#include "gpu_selection.h"

namespace kestrel::cli {
namespace {

// Turns argv into a CommandLine: an action, the command, its options, or a one-line usage error.
// Parser works in two passes. Read collects options and plain words in the order they stand, and
// Check then looks up the command and tests the collected options against it, which cannot happen
// earlier because options may come before the command. The first fault stops the work. The codes
// here start at 256, above any character value, so a long-only option cannot be mistaken for a
// short one such as 'h' in the shared switch.
enum LongOnly { kJson = 256, kRecord, kDelete, kThisHost, kVersion, kIndex, kExpect, kStrict };

// The last field is what getopt_long returns, so a long option with a letter there, such as
// --output with 'o', is handled by the same case as its short form. The all-null entry marks the
// end of the table and must stay last.
const option kOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"quiet", no_argument, nullptr, 'q'},
    {"json", no_argument, nullptr, kJson},
    {"record", no_argument, nullptr, kRecord},
    {"delete", no_argument, nullptr, kDelete},
    {"this-host", no_argument, nullptr, kThisHost},
    {"output", required_argument, nullptr, 'o'},
    {"version", no_argument, nullptr, kVersion},
    {"index", required_argument, nullptr, kIndex},
    {"machine", no_argument, nullptr, 'm'},
    {"expect", required_argument, nullptr, kExpect},
    {"strict", no_argument, nullptr, kStrict},
    {nullptr, 0, nullptr, 0},
};
// "-": every word comes back in order, whatever POSIXLY_CORRECT says, so the
// command is seen where it stands; ":": a missing option argument is told apart.
constexpr const char* kShortOptions = "-:hqmo:s:";

// The option bit a command must have for `value`, and the option's name.
std::pair<unsigned, const char*> FlagOf(int value) {
  // Covers the values that Take puts in `given`. The default stands for 'o', so a new option
  // without a case of its own here would be checked and named as --output.
  switch (value) {
    case kJson:
      return {kJsonOption, "--json"};
    case kRecord:
      return {kRecordOption, "--record"};
    case kDelete:
      return {kDeleteOption, "--delete"};
    case kThisHost:
      return {kThisHostOption, "--this-host"};
    case 's':
      return {kSelectOption, "-s"};
    case 'm':
      return {kMachineOption, "-m"};
    case kIndex:
      return {kSelectOption, "--index"};
    case kExpect:
      return {kExpectOption, "--expect"};
    case kStrict:
      return {kStrictOption, "--strict"};
    default:
      return {kOutputOption, "--output"};
  }
}

// State shared by the two passes. Read must succeed before Check runs, because Check consumes
// `words` and relies on `given` being whole.
struct Parser {
  CommandLine line;
  bool help = false, version = false;
  std::vector<int> given;          // the options that not every command takes
  std::vector<std::string> words;  // the command and its arguments

  // Returns false so that a caller can record the fault and leave in one statement, or use it as
  // the last operand of an || chain.
  bool Fail(std::string message) {
    line.action = CommandLine::Action::kUsageError;
    line.error = std::move(message);
    return false;
  }

  // The fault of the option getopt_long refused, as the user wrote it.
  bool Refuse(const std::string& written) {
    if (!written.starts_with("--"))
      return Fail("unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'");
    const std::string name = written.substr(0, written.find('='));
    // getopt_long leaves the option's code in optopt when a known flag was given a value, and 0
    // when the name was not recognised. So --json=x is cut to --json and told that it takes no
    // value, while --frob is unknown.
    if (optopt != 0) return Fail("option '" + name + "' takes no value");
    return Fail("unknown option '" + name + "'");
  }

  bool Take(int value, char** argv) {
    switch (value) {
      // The leading "-" in kShortOptions makes getopt_long return a plain word as the value 1,
      // with the word in optarg.
      case 1:
        words.emplace_back(optarg);
        return true;
      case '?':
        return Refuse(argv[optind - 1]);
      case ':':
        return Fail("option '" + std::string(argv[optind - 1]) + "' needs a value");
      // Help, version and quiet return at once and are not put in `given`, so they need no bit in
      // a command's mask.
      case 'h':
        help = true;
        return true;
      case kVersion:
        version = true;
        return true;
      case 'q':
        line.options.quiet = true;
        return true;
      case kJson:
        line.options.json = true;
        break;
      case kRecord:
        line.options.record = true;
        break;
      case kDelete:
        line.options.deleteVariables = true;
        break;
      case kThisHost:
        line.options.thisHost = true;
        break;
      case 'm':
        line.options.machine = true;
        break;
      case 'o':
        line.options.output = optarg;
        break;
      case kExpect:
        line.options.expect = optarg;
        break;
      case kStrict:
        line.options.strict = true;
        break;
      case 's':
        line.options.address = ParseAddress(optarg);
        if (!line.options.address)
          return Fail("-s wants a PCI address \"DDDD:BB:dd.f\" or \"BB:dd.f\", not '" +
                      std::string(optarg) + "'");
        break;
      case kIndex:
        line.options.index = ParseIndex(optarg);
        if (!line.options.index)
          return Fail("--index wants a number from 0, not '" + std::string(optarg) + "'");
        break;
    }
    // Tested after each option that reaches this point, so a conflicting pair is caught in either
    // order.
    if (line.options.address && line.options.index) return Fail("give -s or --index, not both");
    if (line.options.json && line.options.machine) return Fail("give --json or -m, not both");
    given.push_back(value);
    return true;
  }

  bool Read(int argc, char** argv) {
    optind = 0;  // also resets glibc's state
    opterr = 0;
    for (int value; (value = getopt_long(argc, argv, kShortOptions, kOptions, nullptr)) != -1;) {
      if (!Take(value, argv)) return false;
    }
    // getopt_long stops at "--", and what follows is taken unparsed: capture -- -dir gives the
    // words "capture" and "-dir".
    for (int i = optind; i < argc; ++i) words.emplace_back(argv[i]);
    return true;
  }

  bool Check() {
    if (words.empty()) return help || version || Fail("no command given");
    const std::string name = words.front();
    words.erase(words.begin());
    if (name == "help") {
      help = true;
      // For "help check" the word "help" is dropped and the next call looks up "check". Each call
      // removes one word, so the recursion ends.
      return words.empty() || Check();
    }
    line.command = FindCommand(name);
    if (line.command == nullptr) return Fail("unknown command '" + name + "'");
    // Returns before the option and argument checks, so "check --help" works without --expect.
    if (help) return true;
    for (const int value : given) {
      const auto [flag, option] = FlagOf(value);
      if ((line.command->options & flag) == 0) {
        return Fail("'" + name + "' takes no option '" + option + "'");
      }
    }
    if ((line.command->options & kExpectRequired) != 0 && !line.options.expect)
      return Fail("'" + name + "' needs --expect FILE");
    // By now the command is known to be non-null, which both checks rely on.
    return CheckArguments(name) && CheckFirmwareVariables();
  }

  bool CheckArguments(const std::string& name) {
    const std::size_t wanted = line.command->argument != nullptr ? 1 : 0;
    if (words.size() < wanted) return Fail("'" + name + "' needs " + line.command->argument);
    // `words` no longer holds the command, so index `wanted` is the first surplus word: with
    // capture A B, wanted is 1 and the fault names B.
    if (words.size() > wanted)
      return Fail("'" + name + "' got an extra argument '" + words.at(wanted) + "'");
    line.options.arguments = words;
    return true;
  }

  bool CheckFirmwareVariables() {
    const auto fault = FirmwareVariablesFault(*line.command, line.options);
    return !fault || Fail(*fault);
  }
};

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
  Parser parser;
  // On a failed read, `words` holds just what stood before the faulty option, so a command written
  // after it is not found.
  if (!parser.Read(argc, argv)) {
    // Point the fault at the command's help when the command came first.
    if (!parser.words.empty()) parser.line.command = FindCommand(parser.words.front());
    return parser.line;
  }
  if (!parser.Check()) return parser.line;
  using Action = CommandLine::Action;
  // The action starts as kUsageError and changes only here, after both passes succeed. Help wins
  // when --version is given too.
  parser.line.action = parser.help      ? Action::kHelp
                       : parser.version ? Action::kVersion
                                        : Action::kRun;
  return parser.line;
}

}  // namespace kestrel::cli
