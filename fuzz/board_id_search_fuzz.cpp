// SPDX-License-Identifier: MIT
// The board identifier's search of a device tree the input builds: whatever
// the tree holds, the search ends, answers only the bytes of a "board-id"
// file of the tree (data, as written), and never one reached through a
// symbolic link.

#include <kestrel/platform.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr const char* kLinkedSecret = "linked-secret";
constexpr int kMostDepth = 12;

// A temporary root that KESTREL_FSROOT names for the whole run, and beside
// it a file that only a link out of the tree reaches.
struct Root {
  Root() {
    std::string pattern = (fs::temp_directory_path() / "board-id-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    top = pattern;
    tree = top / "root" / "sys/firmware/devicetree/base";
    outside = top / "outside";
    std::ofstream(outside) << kLinkedSecret;
    setenv("KESTREL_FSROOT", (top / "root").c_str(), 1);
  }
  ~Root() {
    std::error_code ignored;
    fs::remove_all(top, ignored);
  }
  fs::path top, tree, outside;
};

// Lays the tree the input describes; answers the contents of every
// "board-id" file laid.
std::set<std::string> LayTree(const Root& root, const unsigned char* data, std::size_t size) {
  std::error_code ignored;
  fs::remove_all(root.tree, ignored);
  fs::create_directories(root.tree);
  std::set<std::string> written;
  fs::path here = root.tree;
  int depth = 0;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const unsigned char operand = data[i + 1];
    switch (data[i] % 5) {
      case 0:  // a child folder, entered
        if (depth == kMostDepth) break;
        here /= "n" + std::to_string(operand % 4);
        fs::create_directory(here, ignored);
        ++depth;
        break;
      case 1:  // back up
        if (depth > 0) here = here.parent_path(), --depth;
        break;
      case 2: {  // a board-id file holding the next bytes
        const std::size_t length = std::min<std::size_t>(operand % 32, size - i - 2);
        const std::string bytes(reinterpret_cast<const char*>(data) + i + 2, length);
        i += length;
        // Never written through a link: that would change the file outside.
        if (fs::is_symlink(fs::symlink_status(here / "board-id"))) break;
        std::ofstream(here / "board-id", std::ios::binary | std::ios::trunc) << bytes;
        if (fs::is_regular_file(fs::symlink_status(here / "board-id"))) written.insert(bytes);
        break;
      }
      case 3:  // a link out of the tree, named as the property
        fs::create_symlink(operand % 2 ? root.outside : fs::path("../../../../../../../outside"),
                           here / "board-id", ignored);
        break;
      default:  // a link to a folder of the tree, which must not lead back in
        fs::create_directory_symlink(root.tree, here / ("l" + std::to_string(operand % 2)),
                                     ignored);
        break;
    }
  }
  return written;
}

std::optional<std::string> Search() {
  const RegistryObjectRef entry =
      RegistryEntryFromPath(kRegistryDefaultConnection, kDeviceTreeRootPath);
  if (entry == 0) std::abort();  // the tree's root exists
  StringValue key = StringValueCreate("board-id");
  PropertyValue value = RegistryEntrySearchProperty(
      entry, kDeviceTreePlane, key, kDefaultValueAllocator, kRegistrySearchRecursively);
  StringValueRelease(key);
  RegistryObjectRelease(entry);
  if (value == nullptr) return std::nullopt;
  if (!PropertyValueIsData(value)) std::abort();
  const auto* bytes = reinterpret_cast<const char*>(PropertyValueGetBytePtr(value));
  const auto length = static_cast<std::size_t>(PropertyValueGetLength(value));
  std::string found(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
  PropertyValueRelease(value);
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  static const Root root;
  const std::set<std::string> written = LayTree(root, data, size);
  const std::optional<std::string> found = Search();
  if (found && written.count(*found) == 0) std::abort();
  return 0;
}
