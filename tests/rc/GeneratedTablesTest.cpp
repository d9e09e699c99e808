#include <gtest/gtest.h>

#include <string>

#include "rc/ResourceScript.h"
#include "res/ProgramResources.h"
#include "tests/rc/ResourceFiles.h"
#include "window/resources/ResourceTables.h"

// Tables vexlorn-rc generated from the test's own script while the tests were built.
const ResourceTables& EscapesFixtureTables();

namespace {

// The tables compiled into a program hold what the reader reads from their script: every
// template, text, number and icon byte survives the trip through generated C++.
void ExpectTablesOfScript(const ResourceTables& tables, const std::string& folder,
                          const std::string& script, const std::string& header) {
    const ResourceScript parsed = ResourceScript::Parse(ReadTestFile(folder + "/" + script),
                                                        ReadTestFile(folder + "/" + header));
    EXPECT_FALSE(parsed.dialogs.empty());
    EXPECT_EQ(tables.dialogs, parsed.dialogs);
    EXPECT_EQ(tables.strings, parsed.strings);
    EXPECT_EQ(tables.version, parsed.version);
    ASSERT_EQ(tables.icons.size(), parsed.iconFiles.size());
    for (const auto& [id, file] : parsed.iconFiles) {
        ASSERT_TRUE(tables.icons.contains(id)) << id;
        EXPECT_EQ(tables.icons.at(id), ReadTestFile(folder + "/" + file)) << id;
    }
}

TEST(GeneratedTablesTest, ProgramTablesHoldTheScript) {
    ExpectTablesOfScript(ProgramResourceTables(), VEXLORN_RESOURCE_DIR, "Vexlorn.rc", "resource.h");
}

TEST(GeneratedTablesTest, TextsNeedingEscapesComeThroughUnchanged) {
    const ResourceTables& tables = EscapesFixtureTables();
    ExpectTablesOfScript(tables, VEXLORN_RC_FIXTURES, "Escapes.rc", "Escapes.h");
    ASSERT_TRUE(tables.dialogs.contains(200));
    EXPECT_EQ(tables.dialogs.at(200).caption, "Quote \" and backslash \\ and tab\t");
    EXPECT_EQ(tables.dialogs.at(200).controls.at(0).text, "中a1\r\nnext line ?\?= ?? end");
}

}  // namespace
