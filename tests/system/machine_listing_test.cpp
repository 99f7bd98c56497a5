// SPDX-License-Identifier: MIT
// `gpus -m` holds what `gpus --json` holds: each line parses back, by the
// quoting rule the manual gives, to the JSON listing's object.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fixture_tree.h"
#include "system_support.h"

namespace kestrel::testing {
namespace {

using Value = std::optional<std::string>;  // nullopt: null in JSON, a bare - in -m
using Object = std::vector<std::pair<std::string, Value>>;

// In ASCII the digits sort before the letters, and `| 0x20` folds upper case to lower: 'B' (0x42)
// becomes 'b' (0x62) and gives 11. The caller must pass a hex digit, as nothing is checked here.
int HexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// A double-quoted value of -m starting at `at`: \\, \", \t, \n, \r, \xNN.
std::string MachineQuoted(const std::string& line, std::size_t& at) {
  std::string value;
  // On entry `at` is on the opening quote, and on return it is just past the closing one, which is
  // where MachineFields looks for the separator.
  for (++at; at < line.size() && line[at] != '"'; ++at) {
    if (line[at] != '\\') {
      value += line[at];
      continue;
    }
    // at() throws when the line ends right after a backslash, so a cut-off escape fails the test
    // instead of reading past the end.
    const char escape = line.at(++at);
    if (escape == 'x') {
      // Two digits make one byte: \x1b is 1 * 16 + 11 = 27.
      value += static_cast<char>(HexValue(line.at(at + 1)) * 16 + HexValue(line.at(at + 2)));
      at += 2;
    } else {
      value += escape == 't' ? '\t' : escape == 'n' ? '\n' : escape == 'r' ? '\r' : escape;
    }
  }
  // The loop also ends at the end of the line. The increment steps over the closing quote when
  // there is one.
  if (at++ >= line.size()) throw std::runtime_error("unterminated value: " + line);
  return value;
}

std::vector<Value> MachineFields(const std::string& line) {
  std::vector<Value> fields;
  for (std::size_t at = 0; at < line.size();) {
    // A bare - is null, while a quoted "-" is a text holding a dash, so the two stay apart.
    if (line[at] == '-') {
      fields.emplace_back(std::nullopt);
      ++at;
    } else if (line[at] == '"') {
      fields.emplace_back(MachineQuoted(line, at));
    } else {
      throw std::runtime_error("neither quoted nor -: " + line.substr(at));
    }
    // One space separates two fields and is consumed here. A second space would start the next
    // round and be refused as neither quoted nor -.
    if (at < line.size() && line[at++] != ' ') throw std::runtime_error("no space: " + line);
  }
  return fields;
}

// The -m output as objects: the header line names each line's fields.
std::vector<Object> ParseMachine(const std::string& out) {
  std::istringstream lines(out);
  std::string line;
  std::getline(lines, line);
  std::vector<std::string> names;
  // value() throws on a bare - in the header, since a field must have a name. Empty output gives
  // no names and no objects.
  for (const auto& name : MachineFields(line)) names.push_back(name.value());
  std::vector<Object> objects;
  while (std::getline(lines, line)) {
    const auto fields = MachineFields(line);
    if (fields.size() != names.size()) throw std::runtime_error("field count: " + line);
    Object& object = objects.emplace_back();
    for (std::size_t i = 0; i < names.size(); ++i) object.emplace_back(names[i], fields[i]);
  }
  return objects;
}

// A JSON string at `at`, as the program writes them (\uNNNN only below 0x100).
std::string JsonQuoted(const std::string& json, std::size_t& at) {
  std::string value;
  // at() throws if the closing quote never comes.
  for (++at; json.at(at) != '"'; ++at) {
    if (json[at] != '\\') {
      value += json[at];
      continue;
    }
    const char escape = json.at(++at);
    if (escape == 'u') {
      value += static_cast<char>(std::stoi(json.substr(at + 1, 4), nullptr, 16));
      at += 4;
    } else {
      value += escape == 't' ? '\t' : escape == 'n' ? '\n' : escape == 'r' ? '\r' : escape;
    }
  }
  ++at;
  return value;
}

// A value of a listing object: a string decoded, null, an object as its
// text, a number or true/false as written.
Value JsonValue(const std::string& json, std::size_t& at) {
  // On return `at` is on the comma or brace that follows the value, and ParseJson relies on that.
  if (json[at] == '"') return JsonQuoted(json, at);
  const std::size_t start = at;
  if (json[at] == '{') {
    int depth = 0;
    do {
      if (json[at] == '"') {
        // Strings are skipped whole, so a brace inside one does not change the depth. The
        // `continue` goes to the loop's condition, where the depth is still above zero.
        JsonQuoted(json, at);
        continue;
      }
      depth += json[at] == '{' ? 1 : json[at] == '}' ? -1 : 0;
      ++at;
    } while (depth > 0);
    return json.substr(start, at - start);
  }
  at = json.find_first_of(",}", at);
  const std::string word = json.substr(start, at - start);
  // A quoted "null" has already returned above as text, so only the bare word becomes nullopt.
  return word == "null" ? Value() : Value(word);
}

// `gpus --json`'s array of flat objects.
std::vector<Object> ParseJson(const std::string& json) {
  std::vector<Object> objects;
  std::size_t at = 1;  // past "["
  // For "[]" the character at 1 is the closing bracket, so the result is empty.
  while (json[at] == '{') {
    Object& object = objects.emplace_back();
    for (++at; json[at] == '"';) {
      std::string key = JsonQuoted(json, at);
      at += 2;  // ": "
      object.emplace_back(std::move(key), JsonValue(json, at));
      if (json[at] == ',') at += 2;
    }
    ++at;  // "}"
    if (json[at] == ',') at += 2;
  }
  return objects;
}

TEST(MachineListing, ParsesBackToTheJsonListingOnEverySample) {
  for (const auto& sample : SampleMachineNames()) {
    const Environment environment = {
        {"KESTREL_FSROOT", std::string(KESTREL_SOURCE_DIR) + "/examples/machines/" + sample}};
    const ProgramResult machine = RunKestrel({"gpus", "-m"}, environment);
    const ProgramResult json = RunKestrel({"gpus", "--json"}, environment);
    ASSERT_EQ(machine.exitCode, 0) << sample << ": " << machine.err;
    const auto objects = ParseJson(json.out);
    // Without this check, two empty listings would compare equal and prove nothing.
    EXPECT_FALSE(objects.empty()) << sample;
    // Objects are vectors of pairs, so the order of the fields must agree as well as their values.
    EXPECT_EQ(ParseMachine(machine.out), objects) << sample << ":\n" << machine.out << json.out;
  }
}

TEST(MachineListing, QuotesAModelOfSpacesQuotesAndBackslashes) {
  FixtureTree tree;
  PciAttributes gpu;
  const std::string model = "Harrier \"X\" 9\\8\tPro";
  // Device tree strings end with a NUL byte. The last expectation of this test shows that it is
  // not part of the reported model.
  gpu.ofNode["model"] = model + std::string(1, '\0');
  tree.AddPciDevice("0000:01:00.0", gpu);
  const Environment environment = {{"KESTREL_FSROOT", tree.root()}};
  const ProgramResult machine = RunKestrel({"gpus", "-m"}, environment);
  ASSERT_EQ(machine.exitCode, 0) << machine.err;
  // The spaces at both ends of the pattern show that this is one whole field between two others.
  EXPECT_NE(machine.out.find(R"( "Harrier \"X\" 9\\8\tPro" )"), std::string::npos) << machine.out;
  const auto objects = ParseMachine(machine.out);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0], ParseJson(RunKestrel({"gpus", "--json"}, environment).out)[0]);
  const auto named = std::find_if(objects[0].begin(), objects[0].end(),
                                  [](const auto& field) { return field.first == "model"; });
  ASSERT_NE(named, objects[0].end());
  EXPECT_EQ(named->second, model);
}

TEST(MachineListing, ASelectionOfNoGpuPrintsNothing) {
  const Environment environment = {
      {"KESTREL_FSROOT", std::string(KESTREL_SOURCE_DIR) + "/examples/machines/type1-two-gpus"}};
  const ProgramResult none = RunKestrel({"gpus", "-m", "-s", "09:00.0"}, environment);
  EXPECT_EQ(none.exitCode, 0);
  // Not even the header line is printed when nothing is selected.
  EXPECT_EQ(none.out, "");
  const ProgramResult one = RunKestrel({"gpus", "--machine", "--index", "1"}, environment);
  ASSERT_EQ(ParseMachine(one.out).size(), 1u) << one.out;
  // Field 1 is the address, and index 1 is the second discrete GPU.
  EXPECT_EQ(ParseMachine(one.out)[0][1].second, "0000:03:00.0");
}

}  // namespace
}  // namespace kestrel::testing
