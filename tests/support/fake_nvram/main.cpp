// SPDX-License-Identifier: MIT
// A stand-in for the firmware variable tool: keeps its variables in the folder
// named by FAKE_NVRAM_STATE and records every argument vector it gets there
// (layout in ../fake_nvram.h). Without FAKE_NVRAM_STATE it does nothing.
//
//   nvram NAME=VALUE   sets NAME (the value may hold any byte but zero)
//   nvram -d NAME      deletes NAME
//   nvram -p           prints every variable as "NAME\tVALUE\n", in name order,
//                      each value's bytes as they are (a zero byte included)
//
// FAKE_NVRAM_MODE changes how it behaves (see ../fake_nvram.h).

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../fake_nvram.h"

namespace {

namespace fs = std::filesystem;
namespace fake_nvram = kestrel::testing::fake_nvram;

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  return true;
}

// Appends the whole argument vector as one record, so each argument stays exact.
bool Record(const fs::path& state, int argc, char** argv) {
  std::string record = std::to_string(argc) + "\n";
  for (int i = 0; i < argc; ++i) {
    std::string argument = argv[i];
    record += std::to_string(argument.size()) + ":" + argument + "\n";
  }
  int fd = open((state / fake_nvram::kInvocationsFile).c_str(),
                O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    return false;
  }
  bool written = WriteAll(fd, record);
  return close(fd) == 0 && written;
}

std::string NameOfFile(const std::string& file) {
  std::string name;
  for (std::size_t i = 0; i + 1 < file.size(); i += 2) {
    name += static_cast<char>(std::stoi(file.substr(i, 2), nullptr, 16));
  }
  return name;
}

bool ModeIs(const char* mode) {
  const char* set = std::getenv(fake_nvram::kModeVariable);
  return set != nullptr && std::string(set) == mode;
}

// A store without its variables folder (a test that made only the state
// folder) holds no variable.
std::string Listing(const fs::path& variables) {
  std::vector<std::string> files;
  std::error_code missing;
  for (const fs::directory_entry& entry : fs::directory_iterator(variables, missing)) {
    files.push_back(entry.path().filename().string());
  }
  // Hexadecimal file names sort as the names they encode.
  std::sort(files.begin(), files.end());
  std::string listing;
  for (const std::string& file : files) {
    std::ifstream in(variables / file, std::ios::binary);
    listing += NameOfFile(file) + "\t" +
               std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) +
               "\n";
  }
  return listing;
}

bool PrintAll(const fs::path& variables) {
  const std::string listing = Listing(variables);
  if (ModeIs("endless")) {
    const std::string again = listing.empty() ? "\n" : listing;
    while (WriteAll(STDOUT_FILENO, again)) {
    }
  }
  return WriteAll(STDOUT_FILENO, listing);
}

bool SetVariable(const fs::path& variables, const std::string& assignment) {
  std::size_t equals = assignment.find('=');
  std::ofstream out(variables / fake_nvram::VariableFileName(assignment.substr(0, equals)),
                    std::ios::binary | std::ios::trunc);
  out << assignment.substr(equals + 1);
  return static_cast<bool>(out.flush());
}

bool DeleteVariable(const fs::path& variables, const std::string& name) {
  if (!fs::remove(variables / fake_nvram::VariableFileName(name))) {
    std::fprintf(stderr, "nvram: no variable named '%s'\n", name.c_str());
    return false;
  }
  return true;
}

// A reader that closed its end early makes this fail, or ends the tool by
// SIGPIPE: the very fault the mode is there to show.
void Chatter() {
  std::string line = "nvram: working\n";
  std::string chatter;
  while (chatter.size() < fake_nvram::kChatterBytes) chatter += line;
  WriteAll(STDOUT_FILENO, chatter);
}

[[noreturn]] void Hang() {
  for (;;) pause();
}

// Dies of the signal itself, not of a handler a sanitizer put in its place,
// and leaves no core file behind.
[[noreturn]] void Crash() {
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  signal(SIGSEGV, SIG_DFL);
  raise(SIGSEGV);
  _exit(EXIT_FAILURE);
}

// Carries out the arguments in order; false when any of them failed.
bool Run(const fs::path& variables, int argc, char** argv) {
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "-p") {
      if (ModeIs("fail")) _exit(2);
      if (ModeIs("crash")) Crash();
      ok = PrintAll(variables) && ok;
      if (ModeIs("hang")) Hang();
      if (ModeIs("slow")) sleep(fake_nvram::kSlowSeconds);
    } else if (argument == "-d" && i + 1 < argc) {
      ok = DeleteVariable(variables, argv[++i]) && ok;
    } else if (argument.find('=') != std::string::npos) {
      ok = SetVariable(variables, argument) && ok;
    } else {
      std::fprintf(stderr, "nvram: cannot handle argument '%s'\n", argument.c_str());
      ok = false;
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const char* state = std::getenv(fake_nvram::kStateVariable);
  if (state == nullptr) {
    return EXIT_FAILURE;
  }
  try {
    // The fixture makes the folders; a late call after it has gone fails.
    fs::path variables = fs::path(state) / fake_nvram::kVariablesFolder;
    bool recorded = Record(state, argc, argv);
    if (ModeIs("chatty")) Chatter();
    return Run(variables, argc, argv) && recorded ? EXIT_SUCCESS : EXIT_FAILURE;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "nvram: %s\n", error.what());
    return EXIT_FAILURE;
  }
}
