// SPDX-License-Identifier: MIT
#include "policy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>

namespace kestrel::cli::check {
namespace {

// A policy larger than this is no hand-written list of GPU kinds.
constexpr std::size_t kMaxPolicyBytes = 1 << 20;

// Thrown while reading, caught by ParsePolicy: the node's place and the fault.
struct Wrong {
  YAML::Mark mark;
  std::string message;
};

// Leaves by exception from any depth of the parsing, so callers need no error return and may rely
// on the condition they tested.
[[noreturn]] void Refuse(const YAML::Node& node, std::string message) {
  throw Wrong{node.Mark(), std::move(message)};
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// A non-empty text: what YAML writes as a scalar, quoted or not.
std::string Text(const YAML::Node& node, const std::string& what) {
  // Null nodes, lists and mappings are not scalars and are refused here as well.
  if (!node.IsScalar() || node.Scalar().empty())
    Refuse(node, what + " wants a text value that is not empty");
  return node.Scalar();
}

// A PCI id as sysfs writes it, "10de" or "0x10DE": four lower-case digits.
std::string HexId(const YAML::Node& node, const std::string& what) {
  std::string id = Text(node, what);
  // Kept as typed, so that the message quotes what stands in the file rather than the shortened
  // id.
  const std::string written = id;
  // The prefix goes only when something follows it. A bare "0x" stays whole and fails the digit
  // test on its x.
  if (id.size() > 2 && id[0] == '0' && (id[1] == 'x' || id[1] == 'X')) id.erase(0, 2);
  const bool hex = std::all_of(id.begin(), id.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
  });
  if (id.empty() || id.size() > 4 || !hex)
    Refuse(node, what + " wants a PCI id of 1 to 4 hex digits (\"10de\" or \"0x10de\"), not " +
                     Quoted(written));
  std::transform(id.begin(), id.end(), id.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Ids are later compared as plain text, so the width has to be fixed: "0x3C" becomes "3C", "3c"
  // and then "003c". The length was checked above, so the subtraction cannot wrap.
  return std::string(4 - id.size(), '0') + id;
}

// Each entry of the mapping `node` in order, by its key; refuses a key not
// in `keys` and a key given twice.
template <typename Take>
void Entries(const YAML::Node& node, const std::string& what, const std::string& keys,
             Take&& take) {
  if (!node.IsMap() || node.size() == 0) Refuse(node, what + " wants a mapping that is not empty");
  // yaml-cpp hands over both entries of a repeated key, so repeats have to be noticed here.
  std::set<std::string> seen;
  for (const auto& entry : node) {
    const std::string key = Text(entry.first, "a key");
    if (!seen.insert(key).second) Refuse(entry.first, Quoted(key) + " is given twice");
    // A key without a value has no place of its own: the key's line says it.
    if (entry.second.IsNull()) Refuse(entry.first, Quoted(key) + " has no value");
    // The callback answers false for a key it does not know, and this one place words the refusal.
    // A fault inside the value is thrown from within the callback and never gets back here.
    if (!take(key, entry.second))
      Refuse(entry.first, "unknown key " + Quoted(key) + " in " + what + " (known: " + keys + ")");
  }
}

// A value ("113-D71407-102"), a list of values, or {at_least: VERSION}.
Expectation ParseExpectation(const YAML::Node& node, const std::string& field) {
  // The scalar is kept as written and not turned into a number, so a version such as 1.10 does not
  // lose its last zero.
  if (node.IsScalar()) return {Expectation::Kind::kEquals, {Text(node, field)}};
  if (node.IsSequence()) {
    if (node.size() == 0) Refuse(node, field + " wants a list of values that is not empty");
    Expectation expected{Expectation::Kind::kOneOf, {}};
    for (const auto& value : node) expected.values.push_back(Text(value, "each value of " + field));
    return expected;
  }
  if (!node.IsMap())
    Refuse(node, field + " wants a value, a list of values or {at_least: VERSION}");
  // Entries refuses an empty mapping, a repeated key and any key but at_least, so exactly one
  // value ends up in the list. Meets depends on that when it takes the first.
  Expectation expected{Expectation::Kind::kAtLeast, {}};
  Entries(node, field, "at_least", [&](const std::string& key, const YAML::Node& value) {
    if (key != "at_least") return false;
    expected.values.push_back(Text(value, field + "'s at_least"));
    return true;
  });
  return expected;
}

std::vector<FieldExpectation> ParseExpect(const YAML::Node& node) {
  std::vector<FieldExpectation> fields;
  // Joined with ", " for the message about an unknown key, so that it follows kExpectableFacts by
  // itself.
  std::string known;
  for (const std::string_view fact : kExpectableFacts)
    known += (known.empty() ? "" : ", ") + std::string(fact);
  Entries(node, "expect", known, [&](const std::string& fact, const YAML::Node& value) {
    if (std::find(std::begin(kExpectableFacts), std::end(kExpectableFacts), fact) ==
        std::end(kExpectableFacts))
      return false;
    // Any other fact gives one expectation for its whole text. The component fact holds a mapping
    // one level deeper and gives one expectation per component, such as smc.
    if (fact != kComponentFact) {
      fields.push_back({fact, std::nullopt, ParseExpectation(value, fact)});
      return true;
    }
    Entries(
        value, fact, "the component names, such as smc",
        [&](const std::string& component, const YAML::Node& version) {
          fields.push_back({fact, component, ParseExpectation(version, fact + "." + component)});
          // Every component name is accepted, since no list of known ones is checked.
          return true;
        });
    return true;
  });
  return fields;
}

GpuKind ParseKind(const YAML::Node& node) {
  GpuKind kind;
  Entries(node, "a GPU kind",
          "name, vendor, device, subsystem_vendor, subsystem_device, driver, model, expect",
          [&](const std::string& key, const YAML::Node& value) {
            if (key == "name") {
              kind.name = Text(value, key);
            } else if (key == "vendor" || key == "device") {
              (key == "vendor" ? kind.vendor : kind.device) = HexId(value, key);
            } else if (key == "subsystem_vendor") {
              kind.subsystemVendor = HexId(value, key);
            } else if (key == "subsystem_device") {
              kind.subsystemDevice = HexId(value, key);
            } else if (key == "driver") {
              kind.driver = Text(value, key);
            } else if (key == "model") {
              kind.model = Text(value, key);
            } else if (key == "expect") {
              kind.expect = ParseExpect(value);
            } else {
              // Makes Entries refuse the key with the list of known ones given above, which has to
              // be kept in step with this chain.
              return false;
            }
            return true;
          });
  // Runs after the whole mapping is read because keys may come in any order. Text and HexId never
  // return an empty string, so an empty member means that its key was not given. The first one
  // missing, in this order, is reported.
  for (const auto& [key, missing] : {std::pair{"name", kind.name.empty()},
                                     {"vendor", kind.vendor.empty()},
                                     {"device", kind.device.empty()},
                                     {"expect", kind.expect.empty()}}) {
    if (missing) Refuse(node, std::string("a GPU kind needs ") + Quoted(key));
  }
  return kind;
}

Policy ParseDocument(const YAML::Node& document) {
  // Loading an empty text yields a null node; testing it first gives a clearer message than the
  // one from Entries.
  if (document.IsNull()) Refuse(document, "the policy is empty: it wants a mapping with 'kinds'");
  Policy policy;
  Entries(document, "the policy", "kinds", [&](const std::string& key, const YAML::Node& kinds) {
    if (key != "kinds") return false;
    if (!kinds.IsSequence() || kinds.size() == 0)
      Refuse(kinds, "kinds wants a list of GPU kinds that is not empty");
    // The order of the file is kept, and it matters: KindOf takes the first kind that matches, so
    // a narrower kind must stand before a wider one.
    for (const auto& kind : kinds) policy.kinds.push_back(ParseKind(kind));
    return true;
  });
  return policy;
}

// A line from 1; yaml-cpp counts from 0 and marks a missing place with -1.
int LineOf(const YAML::Mark& mark) { return mark.line < 0 ? 0 : mark.line + 1; }

}  // namespace

std::string FieldName(const FieldExpectation& field) {
  return field.component ? field.fact + "." + *field.component : field.fact;
}

PolicyLoad ParsePolicy(const std::string& text) {
  try {
    return ParseDocument(YAML::Load(text));
  } catch (const Wrong& wrong) {
    return PolicyFault{LineOf(wrong.mark), wrong.message};
  } catch (const YAML::Exception& error) {
    return PolicyFault{LineOf(error.mark), "not YAML: " + error.msg};
  }
}

PolicyLoad LoadPolicy(const std::string& path) {
  // Non-blocking, so that a FIFO named by mistake is refused, not waited on.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return PolicyFault{0, std::string("cannot open: ") + std::strerror(errno)};
  std::string text;
  struct stat status {};
  std::string fault;
  // Asking the open descriptor rather than the path makes sure that the file tested is the one
  // read below.
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    fault = "not a regular file";
  } else {
    char buffer[8192];
    ssize_t got;
    // Stops soon after the limit is passed, so a huge file is not loaded whole: the text holds at
    // most the limit plus one buffer, 1048576 + 8192 bytes.
    while ((got = read(fd, buffer, sizeof buffer)) > 0 && text.size() <= kMaxPolicyBytes)
      text.append(buffer, static_cast<std::size_t>(got));
    if (got < 0) fault = std::string("cannot read: ") + std::strerror(errno);
    // A file of exactly 1048576 bytes is still accepted.
    if (text.size() > kMaxPolicyBytes) fault = "larger than 1 MiB";
  }
  // The branches above record a fault instead of returning, so the descriptor is closed here for
  // all of them.
  close(fd);
  if (!fault.empty()) return PolicyFault{0, fault};
  return ParsePolicy(text);
}

}  // namespace kestrel::cli::check
