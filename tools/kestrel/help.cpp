// SPDX-License-Identifier: MIT
#include "help.h"

#include <string>

namespace kestrel::cli {
namespace {

// Prints the program's full help and the help of one command to the stream the caller passes. Both
// take a command's first line from Synopsis and its description from Summary, and PrintIndented
// lays the description out, so the two pages differ only in their indent. The full help wraps a
// loop over Commands() in literal text: a new entry in that table shows up by itself, while the
// options, the exit statuses and the commands named for an unknown board must be edited by hand.
constexpr const char* kGatedNote = "Empty on a board that is not known (see `kestrel doctor`).";

// Puts the indent before each line and ends each with a line feed, whether or not the text ends in
// one: "a\nb" and "a\nb\n" print the same two lines. Empty text prints nothing.
void PrintIndented(const std::string& text, const char* indent, std::FILE* out) {
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    std::fprintf(out, "%s%s\n", indent, text.substr(start, end - start).c_str());
    // On the last line end is npos: substr has cut the oversized count to what remains, but end +
    // 1 would wrap to 0 and print the text again without end.
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

// The command's name and, when it takes any, its options and arguments.
std::string Synopsis(const Command& command) {
  return *command.usage != '\0' ? std::string(command.name) + " " + command.usage : command.name;
}

// The line feed before the note lets PrintIndented give it a line of its own at the caller's
// indent.
std::string Summary(const Command& command) {
  std::string summary = command.summary;
  if (command.boardGated) summary += std::string("\n") + kGatedNote;
  return summary;
}

}  // namespace

void PrintHelp(std::FILE* out) {
  std::fputs(
      "usage: kestrel [OPTIONS] COMMAND [OPTIONS] [--] [ARGUMENT]\n"
      "       kestrel COMMAND --help, kestrel help COMMAND\n"
      "       kestrel --version\n"
      "\n"
      "Reports on the discrete GPUs of this machine, as the Kestrel library sees them.\n"
      "Reports print one \"key<TAB>value\" line per entry, in key order; --json prints\n"
      "one JSON object instead. In text, backslash, tab, line feed and carriage return\n"
      "are written \\\\, \\t, \\n and \\r, every other control byte and every byte that\n"
      "is not valid UTF-8 \\xNN, and \"-\" marks what is absent.\n"
      "On a board that is not known, static, firmware and dynamic are empty, and a\n"
      "line on standard error says so; board, ssid, gpus, log, capture, doctor,\n"
      "metrics, facts and check print as anywhere.\n"
      "\n"
      "Options (before or after the command):\n"
      "  --json         print JSON (the commands that show [--json])\n"
      "  -q, --quiet    no line about a board that is not known\n"
      "  -h, --help     this help, or the command's\n"
      "  --version      the program's version\n"
      "\n"
      "Commands:\n",
      out);
  for (const Command& command : Commands()) {
    std::fprintf(out, "  %s\n", Synopsis(command).c_str());
    PrintIndented(Summary(command), "      ", out);
  }
  std::fputs(
      "  help COMMAND\n"
      "      The command's help, as `kestrel COMMAND --help` prints it.\n"
      "\n"
      "Environment:\n"
      "  KESTREL_FSROOT  read the machine from this directory instead of /\n"
      "\n"
      "Exit status:\n"
      "  0  done (an empty report included)\n"
      "  1  the root or sys/bus/pci/devices/ cannot be read, standard output cannot\n"
      "     be written, capture or metrics --output failed, or doctor found that the\n"
      "     reports cannot collect\n"
      "  2  usage error\n"
      "  3  check: a GPU's firmware differs from the policy (--strict: or is unknown)\n"
      "  4  check, metrics --expect: the policy file cannot be read or is wrong\n",
      out);
}

void PrintCommandHelp(const Command& command, std::FILE* out) {
  std::fprintf(out, "usage: kestrel %s\n\n", Synopsis(command).c_str());
  PrintIndented(Summary(command), "", out);
  std::fputs("\nOptions -q and -h work with every command; see `kestrel --help`.\n", out);
}

}  // namespace kestrel::cli
