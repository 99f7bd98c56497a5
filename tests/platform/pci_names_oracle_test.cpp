// SPDX-License-Identifier: MIT
// The names found by searching the PCI ID database are libpci's: for every
// device of the sample and real machines and for thousands of pairs drawn
// from the system's full database; in the text held whole and in the file
// read piece by piece, also in pieces so small that lines fall across them.

extern "C" {
#include <pci/pci.h>
}

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/fs/unique_fd.h"
#include "platform/linux/pci/pci_ids_search.h"
#include "platform/linux/pci/pci_names.h"
#include "platform/linux/pci/pci_parse.h"

namespace kestrel::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSystemIds = "/usr/share/misc/pci.ids";

using Pair = std::pair<std::uint16_t, std::uint16_t>;

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// libpci's name list of one database file.
class Oracle {
 public:
  explicit Oracle(const std::string& path) : access_(pci_alloc()) {
    access_->id_lookup_mode = 0;  // the file alone: no cache, no network
    pci_set_name_list_path(access_, strdup(path.c_str()), 1);
  }
  ~Oracle() { pci_cleanup(access_); }
  Oracle(const Oracle&) = delete;
  Oracle& operator=(const Oracle&) = delete;

  std::optional<std::string> Name(Pair pair) {
    char buffer[1024];
    const char* name = pci_lookup_name(
        access_, buffer, sizeof buffer,
        PCI_LOOKUP_DEVICE | PCI_LOOKUP_NO_NUMBERS | PCI_LOOKUP_NO_HWDB, pair.first, pair.second);
    return name == nullptr ? std::nullopt : std::optional<std::string>(name);
  }

 private:
  pci_access* access_;
};

// A piece size that leaves few lines whole in one piece.
constexpr std::size_t kSmallPieces = 61;

// Compares every pair, searched in the whole text and in the file read in
// pieces of each size; answers how many pairs were compared.
std::size_t ExpectSameNames(const std::string& database, const std::set<Pair>& pairs,
                            std::initializer_list<std::size_t> pieces) {
  Oracle oracle(database);
  const std::string ids = ReadWhole(database);
  const platform::UniqueFd fd(open(database.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(fd) << database;
  for (const Pair& pair : pairs) {
    const auto expected = oracle.Name(pair);
    const auto found = platform::FindDeviceName(ids, pair.first, pair.second);
    EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, expected)
        << database << ": " << std::hex << pair.first << ":" << pair.second;
    for (const std::size_t piece : pieces) {
      const auto answer = platform::SearchIdFile(fd.get(), pair.first, pair.second, piece);
      EXPECT_FALSE(answer.fileChanged);
      EXPECT_EQ(answer.name, expected) << database << " in pieces of " << piece << ": " << std::hex
                                       << pair.first << ":" << pair.second;
    }
  }
  return pairs.size();
}

// The vendor and device of every PCI device of a machine tree.
std::set<Pair> DevicesOf(const fs::path& root) {
  std::set<Pair> pairs;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(root / "sys/bus/pci/devices", error)) {
    const auto vendor = platform::ParseHexAttribute(ReadWhole(entry.path() / "vendor"));
    const auto device = platform::ParseHexAttribute(ReadWhole(entry.path() / "device"));
    if (vendor && device) {
      pairs.emplace(static_cast<std::uint16_t>(*vendor), static_cast<std::uint16_t>(*device));
    }
  }
  return pairs;
}

bool HaveSystemIds() { return fs::is_regular_file(kSystemIds); }

TEST(PciNamesOracle, TheSampleMachines) {
  std::size_t compared = 0;
  for (const auto& sample :
       fs::directory_iterator(std::string(KESTREL_SOURCE_DIR) + "/examples/machines")) {
    const auto pairs = DevicesOf(sample.path());
    const fs::path own = sample.path() / "usr/share/misc/pci.ids";
    if (fs::is_regular_file(own)) {
      compared += ExpectSameNames(own, pairs, {platform::kIdPieceBytes, kSmallPieces});
    }
    if (HaveSystemIds()) {
      compared += ExpectSameNames(kSystemIds, pairs, {platform::kIdPieceBytes, kSmallPieces});
    }
  }
  EXPECT_GT(compared, 0u);
}

TEST(PciNamesOracle, TheRealMachines) {
  if (!HaveSystemIds()) GTEST_SKIP() << "this machine has no " << kSystemIds;
  const fs::path folder = KESTREL_REAL_MACHINES;
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no real machine captures at " << folder;
  char scratch[] = "/tmp/kestrel-oracle-XXXXXX";
  ASSERT_NE(mkdtemp(scratch), nullptr);
  std::set<Pair> pairs;
  for (const auto& tarball : fs::directory_iterator(folder)) {
    if (tarball.path().extension() != ".bz2") continue;
    const std::string unpack =
        "tar -xjf '" + tarball.path().string() + "' -C '" + scratch + "' 2>/dev/null";
    ASSERT_EQ(std::system(unpack.c_str()), 0) << unpack;
  }
  for (const auto& machine : fs::directory_iterator(scratch)) {
    const auto found = DevicesOf(machine.path());
    pairs.insert(found.begin(), found.end());
  }
  fs::remove_all(scratch);
  EXPECT_GT(pairs.size(), 10u);
  ExpectSameNames(kSystemIds, pairs, {platform::kIdPieceBytes, kSmallPieces});
}

// Every seventh device line's pair, its neighbour (often unknown), and each
// subsystem line's first id taken as a device of the vendor.
std::set<Pair> DrawnPairs(const std::string& ids) {
  std::set<Pair> pairs;
  unsigned vendor = 0;
  int devices = 0;
  std::size_t at = 0;
  while (at < ids.size()) {
    const std::size_t end = std::min(ids.find('\n', at), ids.size());
    const std::string line = ids.substr(at, end - at);
    at = end + 1;
    unsigned id = 0;
    unsigned other = 0;
    if (std::sscanf(line.c_str(), "%4x  ", &id) == 1 && line.size() > 4 && line[4] == ' ') {
      vendor = id;
    } else if (line.starts_with("\t\t") &&
               std::sscanf(line.c_str() + 2, "%4x %4x", &id, &other) == 2) {
      if (devices % 11 == 0) pairs.emplace(vendor, id);
    } else if (line.starts_with("\t") && std::sscanf(line.c_str() + 1, "%4x", &id) == 1 &&
               ++devices % 7 == 0) {
      pairs.emplace(vendor, id);
      pairs.emplace(vendor, static_cast<std::uint16_t>(id + 1));
    }
  }
  return pairs;
}

TEST(PciNamesOracle, PairsDrawnFromTheSystemsDatabase) {
  if (!HaveSystemIds()) GTEST_SKIP() << "this machine has no " << kSystemIds;
  const auto pairs = DrawnPairs(ReadWhole(kSystemIds));
  EXPECT_GT(pairs.size(), 2000u);
  ExpectSameNames(kSystemIds, pairs, {platform::kIdPieceBytes});
}

}  // namespace
}  // namespace kestrel::testing
