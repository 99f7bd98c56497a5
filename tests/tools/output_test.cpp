// SPDX-License-Identifier: MIT
#include "output.h"

#include <gtest/gtest.h>
#include <kestrel/platform.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using kestrel::cli::FromDictionary;
using kestrel::cli::Print;
using kestrel::cli::Record;

// Checks the exact bytes that the program's output functions produce, as tab-separated text and as
// JSON. Records come either from a statistics dictionary that the fixture fills or from fields
// built by hand; Print writes them to a temporary file, which is read back for comparison. The
// last test gives EscapeText single strings, with the stress on broken and unusual UTF-8.
std::string Printed(const Record& record, bool json) {
  // The deleter closes the stream on every way out, and a file from tmpfile vanishes when it is
  // closed.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
  Print(record, json, file.get());
  // A stream opened for update needs a repositioning between writing and reading, and the reading
  // has to start at the first byte.
  std::rewind(file.get());
  std::string out;
  // An int holds EOF apart from the byte 0xFF, which a char could confuse with it.
  for (int c; (c = std::fgetc(file.get())) != EOF;) out += static_cast<char>(c);
  return out;
}

// Owns one dictionary per test, since GoogleTest builds a new fixture for each: created with the
// object, released in the destructor.
class DictionaryOutput : public ::testing::Test {
 protected:
  void Set(const std::string& key, const std::string& value) {
    StatisticsDictionarySetValue(dictionary_, StringValueCreate(key), StringValueCreate(value));
  }
  Record Fields() const { return FromDictionary(dictionary_); }
  ~DictionaryOutput() override { StatisticsDictionaryRelease(dictionary_); }

 private:
  StatisticsDictionary dictionary_ = StatisticsDictionaryCreate();
};

TEST_F(DictionaryOutput, EmptyReportPrintsNothingOrAnEmptyObject) {
  EXPECT_EQ(Printed(Fields(), false), "");
  EXPECT_EQ(Printed(Fields(), true), "{}\n");
}

// The keys are set in the reverse of the expected order, so the test fails if entries come out as
// they were inserted.
TEST_F(DictionaryOutput, OneLinePerEntryInKeyOrder) {
  Set("GFX1_model", "Harrier X580");
  Set("GFX0_device-id", "5c20");
  EXPECT_EQ(Printed(Fields(), false), "GFX0_device-id\t5c20\nGFX1_model\tHarrier X580\n");
  EXPECT_EQ(Printed(Fields(), true),
            "{\"GFX0_device-id\": \"5c20\", \"GFX1_model\": \"Harrier X580\"}\n");
}

TEST_F(DictionaryOutput, MultiLineValueStaysOnOneTextLine) {
  // The value holds a real tab, a backslash and a final newline. Each becomes a two-character
  // escape, so the only real newline in the text form is the one that ends the entry.
  Set("GFX_RPR-log", "Type1 1 done\tok\\\n");
  EXPECT_EQ(Printed(Fields(), false), "GFX_RPR-log\tType1 1 done\\tok\\\\\\n\n");
  EXPECT_EQ(Printed(Fields(), true), "{\"GFX_RPR-log\": \"Type1 1 done\\tok\\\\\\n\"}\n");
}

TEST(FieldOutput, NumbersAndNullsAreJsonLiterals) {
  const Record record = {kestrel::cli::NullField("board-id"),
                         kestrel::cli::NumberField("config-type", 0)};
  // A null shows as "-" in text, which keeps it apart from the number 0.
  EXPECT_EQ(Printed(record, false), "board-id\t-\nconfig-type\t0\n");
  EXPECT_EQ(Printed(record, true), "{\"board-id\": null, \"config-type\": 0}\n");
}

struct EscapeCase {
  const char* name;
  // A std::string rather than a C string, so that a zero byte inside does not end the input.
  std::string bytes;
  std::string shown;
};

TEST(EscapeText, ShowsEveryByteSafely) {
  // Bytes that are not valid UTF-8 are shown one by one as \x escapes. C1 controls are valid UTF-8
  // but escaped too: C2 9B is U+009B, while C2 A0, U+00A0, passes unchanged. That input is split
  // before "1m" because the compiler would otherwise read the 1 as part of the hex escape.
  const EscapeCase cases[] = {
      {"printable ASCII", "GFX0 Harrier-X580 [a]", "GFX0 Harrier-X580 [a]"},
      {"usual escapes", "a\\b\tc\nd\re", "a\\\\b\\tc\\nd\\re"},
      {"zero byte", std::string("a\0b", 3), "a\\x00b"},
      {"escape and delete", "\x1B[31m\x7F", "\\x1b[31m\\x7f"},
      {"two-, three- and four-byte UTF-8", "\xC3\xA9\xE2\x9C\x93\xF0\x9F\x98\x80",
       "\xC3\xA9\xE2\x9C\x93\xF0\x9F\x98\x80"},
      {"lone continuation and 0xff", "\x80\xFF", "\\x80\\xff"},
      {"truncated sequence at the end", "ok\xE2\x9C", "ok\\xe2\\x9c"},
      {"overlong form", "\xC0\xAF", "\\xc0\\xaf"},
      {"surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"C1 control in UTF-8",
       "\xC2\x9B"
       "1m",
       "\\xc2\\x9b1m"},
      {"first character after C1", "\xC2\xA0", "\xC2\xA0"},
  };
  for (const auto& c : cases) EXPECT_EQ(kestrel::cli::EscapeText(c.bytes), c.shown) << c.name;
}

}  // namespace
