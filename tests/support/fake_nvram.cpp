// SPDX-License-Identifier: MIT
#include "fake_nvram.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

// Copies the value, because a later setenv may invalidate the pointer from getenv. An unset
// variable gives nullopt and stays distinct from one set to empty text.
std::optional<std::string> GetEnv(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// A variable that was unset before is removed again, not left behind as empty.
void RestoreEnv(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

// A file that cannot be opened reads as empty text, which is how Invocations sees a log not yet
// written.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string MakeTempDir() {
  std::string pattern = (fs::temp_directory_path() / "fake-nvram-XXXXXX").string();
  // mkdtemp replaces the X characters inside the string itself, so `pattern` then holds the real
  // path.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed for " + pattern);
  }
  return pattern;
}

// Reads "<number><terminator>" from the invocation log.
std::size_t ReadNumber(std::istream& in, char terminator) {
  std::size_t number = 0;
  char after = 0;
  // The terminator is consumed too, so the next read begins right after it.
  if (!(in >> number) || !in.get(after) || after != terminator) {
    throw std::runtime_error("malformed fake nvram invocation log");
  }
  return number;
}

// The length comes first, so an argument may itself contain newlines: in "3:a\nb\n" the three
// characters a, newline and b are the argument, and the last newline ends the record.
std::string ReadArgument(std::istream& in) {
  std::string argument(ReadNumber(in, ':'), '\0');
  char after = 0;
  if (!in.read(argument.data(), static_cast<std::streamsize>(argument.size())) || !in.get(after) ||
      after != '\n') {
    throw std::runtime_error("malformed fake nvram invocation log");
  }
  return argument;
}

}  // namespace

namespace kestrel::testing {

FakeNvram::FakeNvram(Tool tool)
    : dir_(MakeTempDir()),
      saved_path_(GetEnv("PATH")),
      saved_state_(GetEnv(fake_nvram::kStateVariable)) {
  // Set opens files in this folder without creating it, so it must exist from the start.
  fs::create_directory(fs::path(dir_) / fake_nvram::kVariablesFolder);
  setenv(fake_nvram::kStateVariable, dir_.c_str(), 1);
  std::string path;
  if (tool == Tool::kFake) {
    // The fake tool's folder goes in front, so it is found before an installed one. With PATH
    // unset no colon is added, since an empty part would mean the current folder.
    path = ToolDir() + (saved_path_ ? ":" + *saved_path_ : "");
  } else {
    // PATH then names only an empty folder, so a lookup by name finds no tool.
    path = (fs::path(dir_) / "empty-bin").string();
    fs::create_directory(path);
  }
  setenv("PATH", path.c_str(), 1);
}

FakeNvram::~FakeNvram() {
  RestoreEnv("PATH", saved_path_);
  RestoreEnv(fake_nvram::kStateVariable, saved_state_);
  // Failures to delete are collected here, since throwing from a destructor would end the program.
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

// The build puts the fake tool in fakebin/ beside the test programs.
std::string FakeNvram::ToolDir() {
  // Resolved from the running program, so the working directory does not matter.
  return (fs::read_symlink("/proc/self/exe").parent_path() / "fakebin").string();
}

void FakeNvram::Set(const std::string& name, const std::string& value) const {
  std::ofstream out(
      fs::path(dir_) / fake_nvram::kVariablesFolder / fake_nvram::VariableFileName(name),
      std::ios::binary | std::ios::trunc);
  out << value;
  // Flushing here brings out a write error that the stream's destructor would swallow.
  if (!out.flush()) {
    throw std::runtime_error("cannot write fake nvram variable " + name);
  }
}

std::optional<std::string> FakeNvram::Get(const std::string& name) const {
  fs::path file =
      fs::path(dir_) / fake_nvram::kVariablesFolder / fake_nvram::VariableFileName(name);
  // Separates a missing variable, nullopt, from one stored with an empty value.
  if (!fs::exists(file)) {
    return std::nullopt;
  }
  return ReadFile(file);
}

std::vector<std::vector<std::string>> FakeNvram::Invocations() const {
  std::istringstream in(ReadFile(fs::path(dir_) / fake_nvram::kInvocationsFile));
  std::vector<std::vector<std::string>> invocations;
  while (in.peek() != std::char_traits<char>::eof()) {
    // Creates as many empty strings as the count says, for the loop to fill. A log of
    // "2\n1:a\n2:bc\n" gives one invocation with the arguments a and bc.
    std::vector<std::string>& argv = invocations.emplace_back(ReadNumber(in, '\n'));
    for (std::string& argument : argv) {
      argument = ReadArgument(in);
    }
  }
  return invocations;
}

void FakeNvram::ClearInvocations() const {
  std::error_code ignored;
  // With the log gone, Invocations answers an empty list until the tool runs again.
  fs::remove(fs::path(dir_) / fake_nvram::kInvocationsFile, ignored);
}

}  // namespace kestrel::testing
