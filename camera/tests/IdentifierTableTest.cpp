#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <random>
#include <vector>

#include "camera/IdentifierTable.h"

namespace {

// Random inserts and erases against an ordered map, with identifiers drawn
// from a small range so that probes collide, wrap and are shifted back.
TEST(IdentifierTableTest, FindsWhatWasInsertedAndNothingElseThroughGrowthAndErasure) {
    for (const int range : {8, 100, 5000}) {
        SCOPED_TRACE(range);
        std::mt19937 random(static_cast<unsigned>(range));
        std::uniform_int_distribution<int> pick(-range, range);
        IdentifierTable table;
        std::map<int, int> model;
        for (int step = 0; step < 20000; ++step) {
            // Room made ahead, as a start makes it, keeps what is there.
            if (step % 5000 == 2500) table.Reserve(model.size() + static_cast<std::size_t>(range));
            const int id = step % 7 == 0 ? (pick(random) < 0 ? INT_MIN : INT_MAX) : pick(random);
            if (pick(random) % 3 == 0) {
                table.Erase(id);
                model.erase(id);
            } else {
                table.Insert(id).regionKey = step;
                model[id] = step;
            }
            ASSERT_EQ(table.Count(), static_cast<int>(model.size()));
        }
        for (int id = -range; id <= range; ++id) {
            const IdentifierTarget* target = table.Find(id);
            const auto expected = model.find(id);
            ASSERT_EQ(target != nullptr, expected != model.end()) << id;
            if (target != nullptr) {
                EXPECT_EQ(target->regionKey, expected->second) << id;
            }
        }
        std::vector<int> ids;
        for (const auto& entry : model) ids.push_back(entry.first);
        EXPECT_EQ(table.AscendingIdentifiers(), ids);
        IdentifierTarget& again = table.Insert(ids.front());
        EXPECT_EQ(again.regionKey, model.begin()->second) << "inserting a present identifier keeps its target";
    }
}

}  // namespace
