// SPDX-License-Identifier: MIT
// The NVIDIA driver's information file, as its lines come: a name, a colon,
// tabs and spaces, the value.

#include "platform/linux/pci/nvidia_information.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kestrel::testing {
namespace {

using platform::ParseNvidiaInformation;

// Feeds whole texts to ParseNvidiaInformation and compares the two optional values it gives back,
// the video BIOS version and the GPU's UUID. Each row of the table at the end holds one text and
// both expected answers, and the parameterized test runs once per row. The two values are
// independent: a text may yield one and not the other, and std::nullopt stands for a value that is
// missing, empty, a placeholder or too long.
constexpr const char* kUuid = "GPU-3f9a1c2e-7b40-4d58-9e61-a2c4f08d1b73";

struct InformationCase {
  const char* what;
  std::string text;
  std::optional<std::string> videoBios;
  std::optional<std::string> uuid;
};

// GoogleTest finds this by argument-dependent lookup and prints the description for a case,
// instead of the bytes of the struct.
void PrintTo(const InformationCase& c, std::ostream* out) { *out << c.what; }

class NvidiaInformationText : public ::testing::TestWithParam<InformationCase> {};

TEST_P(NvidiaInformationText, GivesTheVideoBiosAndTheUuid) {
  const auto& c = GetParam();
  const auto found = ParseNvidiaInformation(c.text);
  EXPECT_EQ(found.videoBios, c.videoBios);
  EXPECT_EQ(found.uuid, c.uuid);
}

// The UUID comes before the video BIOS here, with other lines around both, so the parser can't
// rely on their order or position.
const std::string kDriversFile = std::string("Model: \t\t Osprey G5120\n") +
                                 "IRQ:   \t\t 171\n"
                                 "GPU UUID: \t " +
                                 kUuid +
                                 "\n"
                                 "Video BIOS: \t 95.04.65.00.13\n"
                                 "Bus Type: \t PCIe\n"
                                 "Bus Location: \t 0000:01:00.0\n"
                                 "GPU Excluded:\t No\n";

INSTANTIATE_TEST_SUITE_P(
    Texts, NvidiaInformationText,
    ::testing::Values(
        InformationCase{"as the driver writes it", kDriversFile, "95.04.65.00.13", kUuid},
        InformationCase{"no padding, carriage returns, no last line feed",
                        "Video BIOS:95.04.65.00.13\r\nGPU UUID:GPU-1\r", "95.04.65.00.13", "GPU-1"},
        InformationCase{"a value with spaces and colons", "Video BIOS: \t 95.04 rev: A \t\n",
                        "95.04 rev: A", std::nullopt},
        InformationCase{"the first line of a name counts",
                        "Video BIOS:\t 95.04.65.00.13\nVideo BIOS:\t 11.11.11.11.11\n",
                        "95.04.65.00.13", std::nullopt},
        InformationCase{"the driver could not ask the GPU",
                        "Video BIOS: \t ??.??.??.??.??\nGPU UUID: \t ?\n", std::nullopt,
                        std::nullopt},
        InformationCase{"the placeholder UUID of drivers before 590",
                        "GPU UUID: \t GPU-\?\?\?\?\?\?\?\?-\?\?\?\?-\?\?\?\?-\?\?\?\?-"
                        "\?\?\?\?\?\?\?\?\?\?\?\?\n",
                        std::nullopt, std::nullopt},
        InformationCase{"a placeholder UUID whatever its dashes",
                        "GPU UUID: GPU-\?\?\?\?\?\?\?\?\?\?\?\?\?\?\?\?\n"
                        "Video BIOS: \?\?.\?\?\n",
                        std::nullopt, std::nullopt},
        InformationCase{"a UUID with a question mark in it is one",
                        "GPU UUID: GPU-1b2c\?d4e\nVideo BIOS: 95.\?\?\n", "95.\?\?",
                        "GPU-1b2c\?d4e"},
        InformationCase{"empty values", "Video BIOS: \t \nGPU UUID:\n", std::nullopt, std::nullopt},
        InformationCase{"an empty first line is still the first",
                        "Video BIOS:\nVideo BIOS: 95.04.65.00.13\n", std::nullopt, std::nullopt},
        InformationCase{"names must match whole", "Video BIOS Version: 1\nOld GPU UUID: GPU-2\n",
                        std::nullopt, std::nullopt},
        InformationCase{"lines without a colon", "Video BIOS 95.04\nGPU UUID\n", std::nullopt,
                        std::nullopt},
        InformationCase{
            "a value past the bound",
            "Video BIOS: " + std::string(257, '9') + "\nGPU UUID: " + std::string(256, 'u') + "\n",
            std::nullopt, std::string(256, 'u')},
        InformationCase{"zero bytes pass as bytes",
                        std::string("Video BIOS: 9\0"
                                    "5\n",
                                    15),
                        std::string("9\0"
                                    "5",
                                    3),
                        std::nullopt},
        InformationCase{"nothing", "", std::nullopt, std::nullopt}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace kestrel::testing
