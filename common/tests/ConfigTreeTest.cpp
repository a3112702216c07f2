/*
 * Pins down how ConfigTreeAccess reads and writes the children of a node: which texts count as
 * integers, what a missing key raises, which duplicate wins, and when a write replaces or appends.
 * Each test builds its tree in memory.
 */
#include <gtest/gtest.h>

#include <boost/property_tree/exceptions.hpp>

#include "common/ConfigTree.h"

namespace {

using namespace ConfigTreeAccess;
namespace pt = boost::property_tree;

// The text is stored untouched, so blanks and signs reach the conversion under test.
ConfigTree WithValue(const std::string& value) {
    ConfigTree node;
    node.add("Id", value);
    return node;
}

TEST(ConfigTreeTest, IntegersConvertLikeStreamInputAndNothingElse) {
    // The smallest int is written as a subtraction because 2147483648 does not fit an int, even
    // with a minus sign before it.
    const std::pair<const char*, int> accepted[] = {{"7", 7},
                                                    {"+7", 7},
                                                    {" 7 ", 7},
                                                    {"\t7\n", 7},
                                                    {"-3", -3},
                                                    {"007", 7},
                                                    {"-0", 0},
                                                    {"2147483647", 2147483647},
                                                    {"-2147483648", -2147483647 - 1}};
    for (const auto& [text, value] : accepted) {
        EXPECT_EQ(Integer(WithValue(text), "Id"), value) << '"' << text << '"';
    }
    // "7a" and "2.5" begin with a valid number, so they show that leftover text fails the
    // conversion; 2147483648 is one above the largest int.
    for (const char* text : {"", " ", "7a", "0x10", "2.5", "2147483648", "- 3", "seven"}) {
        try {
            Integer(WithValue(text), "Id");
            // Records the failure without leaving the test, so the remaining texts are still
            // tried.
            ADD_FAILURE() << '"' << text << "\" converted";
        } catch (const pt::ptree_bad_data& error) {
            EXPECT_STREQ(error.what(), "conversion of data to type \"int\" failed") << '"' << text << '"';
        }
    }
}

TEST(ConfigTreeTest, MissingKeyRaisesThePathErrorNamingIt) {
    ConfigTree node;
    node.add("module", "lower case does not match");
    try {
        Text(node, "Module");
        FAIL() << "no error";
    } catch (const pt::ptree_bad_path& error) {
        EXPECT_STREQ(error.what(), "No such node (Module)");
    }
}

TEST(ConfigTreeTest, FirstOfDuplicateKeysCountsAndTextIsKeptExactly) {
    ConfigTree node;
    // add appends even when the key exists, which is how the node comes to hold two.
    node.add("Module", " Mightex ");
    node.add("Module", "Alphalas");
    EXPECT_EQ(Text(node, "Module"), " Mightex ");
}

TEST(ConfigTreeTest, PutSetsTheFirstChildOrAppendsOne) {
    ConfigTree node;
    node.add("A", "x");
    PutInteger(node, "B", -12);
    PutText(node, "A", "y");
    // B was appended and the first A changed in place from x to y; this adds a second A, so the
    // order is A, B, A.
    AppendChild(node, "A") = WithValue("1");
    // Stops the test on a wrong count, since the iterator below would otherwise run past the end.
    ASSERT_EQ(node.size(), 3u);
    auto it = node.begin();
    EXPECT_EQ(it->first, "A");
    EXPECT_EQ(it->second.data(), "y");
    ++it;
    EXPECT_EQ(it->first, "B");
    EXPECT_EQ(it->second.data(), "-12");
    ++it;
    EXPECT_EQ(it->first, "A");
    EXPECT_EQ(it->second.get<std::string>("Id"), "1");
}

}  // namespace
