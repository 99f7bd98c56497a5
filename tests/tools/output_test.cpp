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

std::string Printed(const Record& record, bool json) {
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::tmpfile(), &std::fclose);
  Print(record, json, file.get());
  std::rewind(file.get());
  std::string out;
  for (int c; (c = std::fgetc(file.get())) != EOF;) out += static_cast<char>(c);
  return out;
}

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

TEST_F(DictionaryOutput, OneLinePerEntryInKeyOrder) {
  Set("GFX1_model", "Harrier X580");
  Set("GFX0_device-id", "5c20");
  EXPECT_EQ(Printed(Fields(), false), "GFX0_device-id\t5c20\nGFX1_model\tHarrier X580\n");
  EXPECT_EQ(Printed(Fields(), true),
            "{\"GFX0_device-id\": \"5c20\", \"GFX1_model\": \"Harrier X580\"}\n");
}

TEST_F(DictionaryOutput, MultiLineValueStaysOnOneTextLine) {
  Set("GFX_RPR-log", "Type1 1 done\tok\\\n");
  EXPECT_EQ(Printed(Fields(), false), "GFX_RPR-log\tType1 1 done\\tok\\\\\\n\n");
  EXPECT_EQ(Printed(Fields(), true), "{\"GFX_RPR-log\": \"Type1 1 done\\tok\\\\\\n\"}\n");
}

TEST(FieldOutput, NumbersAndNullsAreJsonLiterals) {
  const Record record = {kestrel::cli::NullField("board-id"),
                         kestrel::cli::NumberField("config-type", 0)};
  EXPECT_EQ(Printed(record, false), "board-id\t-\nconfig-type\t0\n");
  EXPECT_EQ(Printed(record, true), "{\"board-id\": null, \"config-type\": 0}\n");
}

}  // namespace
