/*
 * Checks how one controller entry of the configuration tree becomes a typed record, and which
 * error surfaces when the entry is faulty. Node and Entry build the trees in memory, so no XML
 * parser has a say in the spaces or the order of fields. The tests then pass the tree to
 * ReadStepperControllerEntry and compare either the record or the type and text of the exception.
 */
#include <gtest/gtest.h>

#include <boost/property_tree/exceptions.hpp>
#include <string>
#include <utility>
#include <vector>

#include "stepper/StepperConfigEntry.h"

namespace {

namespace pt = boost::property_tree;

using Fields = std::vector<std::pair<std::string, std::string>>;

// Appends the pairs as they come, with push_back rather than a path lookup, so field order and
// spaces are kept and a dot in a key would not split it.
ConfigTree Node(const Fields& fields) {
    ConfigTree node;
    for (const auto& [key, value] : fields) node.push_back({key, ConfigTree(value)});
    return node;
}

// A controller entry, without "Drivers" when drivers is null.
ConfigTree Entry(const Fields& fields, const std::vector<Fields>* drivers) {
    // A null list and an empty one differ: null leaves the "Drivers" node out, which is an error
    // to the reader, while an empty list adds a childless node, which is valid.
    ConfigTree entry = Node(fields);
    if (drivers != nullptr) {
        ConfigTree list;
        for (const Fields& driver : *drivers) list.push_back({"Driver", Node(driver)});
        entry.push_back({"Drivers", list});
    }
    return entry;
}

// Texts keep their spaces, but integers tolerate them: MotorType " 3300" stays as it is while
// DriverId " 2 " becomes 2. The second driver lists its fields in reverse to show that they are
// found by key, not by position.
TEST(StepperConfigEntryTest, KeepsTextsExactlyAndDriversInOrder) {
    const std::vector<Fields> drivers = {
        {{"MotorId", "1"}, {"MotorType", " 3300"}, {"DriverId", " 2 "}},
        {{"DriverId", "-1"}, {"MotorType", ""}, {"MotorId", "1"}},
    };
    ConfigTree entry = Entry({{"Module", "phidgets "}, {"Connection", " 12345"}}, &drivers);
    // The name of a node below "Drivers" does not matter: this one is read like a "Driver", and
    // "+7" is a valid integer giving 7.
    entry.get_child("Drivers").push_back(
        {"Anything", Node({{"MotorId", "+7"}, {"MotorType", "3305"}, {"DriverId", "0"}})});

    const auto config = ReadStepperControllerEntry(entry);

    EXPECT_EQ(config->Module, "phidgets ");
    EXPECT_EQ(config->Connection, " 12345");
    // Stops the test here on a wrong count, since the loop below indexes three drivers.
    ASSERT_EQ(config->Drivers.size(), 3u);
    struct Expected {
        int motorId;
        const char* motorType;
        int driverId;
    };
    const Expected expected[] = {{1, " 3300", 2}, {1, "", -1}, {7, "3305", 0}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(config->Drivers[i]->MotorId, expected[i].motorId);
        EXPECT_EQ(config->Drivers[i]->MotorType, expected[i].motorType);
        EXPECT_EQ(config->Drivers[i]->DriverId, expected[i].driverId);
    }
}

TEST(StepperConfigEntryTest, EmptyDriverListGivesNoDrivers) {
    const std::vector<Fields> none;
    EXPECT_TRUE(
        ReadStepperControllerEntry(Entry({{"Module", "Quintor"}, {"Connection", "A"}}, &none))->Drivers.empty());
}

// The first fault in read order is the one reported.
TEST(StepperConfigEntryTest, ReportsFirstFaultInReadOrder) {
    // The order these cases pin down is Connection, Module, Drivers, and within a driver MotorId,
    // MotorType, DriverId. Most cases hold two faults, so that a changed order would bring up the
    // other one.
    const Fields complete = {{"MotorId", "1"}, {"MotorType", "3300"}, {"DriverId", "0"}};
    const Fields quintor = {{"Connection", "A"}, {"Module", "Quintor"}};
    // One text serves all bad integers: "1a" and "2.5" leave characters over after the number, and
    // 2147483648 is one more than a 32-bit int holds.
    const std::string badInteger = "data: conversion of data to type \"int\" failed";
    struct Case {
        const char* what;
        Fields controller;
        bool withDrivers;
        std::vector<Fields> drivers;
        std::string error;
    };
    const Case cases[] = {
        {"no Connection nor Module", {}, false, {}, "path: No such node (Connection)"},
        {"no Module nor Drivers", {{"Connection", "A"}}, false, {}, "path: No such node (Module)"},
        {"no Drivers", quintor, false, {}, "path: No such node (Drivers)"},
        {"driver without MotorId and DriverId",
         quintor,
         true,
         {{{"MotorType", "3300"}}},
         "path: No such node (MotorId)"},
        {"bad MotorId before missing MotorType", quintor, true, {{{"MotorId", "1a"}, {"DriverId", "x"}}}, badInteger},
        {"missing MotorType before bad DriverId",
         quintor,
         true,
         {{{"MotorId", "1"}, {"DriverId", "2.5"}}},
         "path: No such node (MotorType)"},
        {"DriverId 2.5 after a good driver",
         quintor,
         true,
         {complete, {{"MotorId", "2"}, {"MotorType", "3300"}, {"DriverId", "2.5"}}},
         badInteger},
        {"DriverId beyond int",
         quintor,
         true,
         {{{"MotorId", "2"}, {"MotorType", "3300"}, {"DriverId", "2147483648"}}},
         badInteger},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ConfigTree entry = Entry(c.controller, c.withDrivers ? &c.drivers : nullptr);
        // Stays "nothing" if the reader accepts the entry, which then fails the comparison below
        // with a readable text.
        std::string caught = "nothing";
        // The prefix records which exception type arrived, so a missing node and a bad value
        // cannot be confused even if their texts were alike.
        try {
            ReadStepperControllerEntry(entry);
        } catch (const pt::ptree_bad_path& error) {
            caught = std::string("path: ") + error.what();
        } catch (const pt::ptree_bad_data& error) {
            caught = std::string("data: ") + error.what();
        }
        EXPECT_EQ(caught, c.error);
    }
}

}  // namespace
