// The text depot: translation through its list of dialog databases.
#include "engine/core/newmsg.h"
#include "engine/core/text_depot.h"
#include "engine/core/textdb.h"
#include "tests/engine/file/file_test_disc.h"

#include <gtest/gtest.h>

namespace {

// Checks how text tags become display text through a list of dialog databases searched in the
// order they were added. Each test starts with English selected and two small files on a test
// disc: both define SHARED, and each has one tag of its own. A test loads a file into a database,
// adds it to the depot and translates tags. The depot is global, so its list is emptied after
// every test.
class TextDepot : public FileTestDisc {
protected:
    void SetUp() override
    {
        FileTestDisc::SetUp();
        savedLanguage = getCurrentLanguage();
        // The texts below sit under world/en, to match the language selected here.
        setCurrentLanguage(eLanguage_English);
        addFile("world/en/first.txt", "SHARED, from first\nONE, only first\n");
        addFile("world/en/second.txt", "SHARED, from second\nTWO, only second\n");
        mountDisc();
        ASSERT_EQ(1, theTextDepot.init());
    }
    void TearDown() override
    {
        theTextDepot.kill();
        setCurrentLanguage(savedLanguage);
        FileTestDisc::TearDown();
    }
    // Loads the named file into a new database. A failed load is reported but the object is still
    // returned. The tests never delete it, they hand it to addDatabase.
    CDialogDatabase* loaded(const char* name)
    {
        CDialogDatabase* db = new CDialogDatabase;
        FastString error;
        EXPECT_TRUE(db->load(name, error));
        return db;
    }

    ELanguage savedLanguage = eLanguage_English;
};

TEST_F(TextDepot, UnknownTagsGiveAVisiblePlaceholder)
{
    EXPECT_STREQ("[[Unknown tag 'ONE']]", theTextDepot.translate("ONE"));
    theTextDepot.addDatabase(loaded("first"));
    // The tag comes back with its %s intact, so it must not be treated as a format string.
    EXPECT_STREQ("[[Unknown tag 'TWO %s']]", theTextDepot.translate("TWO %s"));
}

TEST_F(TextDepot, FirstDatabaseInListOrderWins)
{
    CDialogDatabase* first = loaded("first");
    theTextDepot.addDatabase(first);
    theTextDepot.addDatabase(loaded("second"));
    EXPECT_EQ(2, theTextDepot.getDatabaseCount());
    // Lookup ignores case: the lower-case tag finds SHARED, and the database added first answers.
    EXPECT_STREQ("from first", theTextDepot.translate("shared"));
    EXPECT_STREQ("only first", theTextDepot.translate("ONE"));
    EXPECT_STREQ("only second", theTextDepot.translate("two"));
    // The found text is the database's own, shared rather than copied.
    FastString text = theTextDepot.translate("ONE");
    EXPECT_EQ((const char*)first->find("ONE")->text, (const char*)text);
}

TEST_F(TextDepot, KillEmptiesTheList)
{
    theTextDepot.addDatabase(loaded("first"));
    theTextDepot.kill();
    EXPECT_EQ(0, theTextDepot.getDatabaseCount());
    EXPECT_STREQ("[[Unknown tag 'ONE']]", theTextDepot.translate("ONE"));
}

TEST_F(TextDepot, TagPropertiesTakeTheirText)
{
    theTextDepot.addDatabase(loaded("second"));
    CTextDepotTag property;
    property.importTextForTag(FastString("TWO"));
    EXPECT_STREQ("TWO", property.getTag());
    EXPECT_STREQ("only second", property.getText());
    EXPECT_FALSE(property.getText().isFast());
    // An empty tag gives empty text, not the placeholder.
    property.importTextForTag(FastString());
    EXPECT_STREQ("", property.getTag());
    EXPECT_STREQ("", property.getText());
}

}  // namespace
