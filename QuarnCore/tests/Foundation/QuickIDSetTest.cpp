#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "QuarnCore/Foundation/QuickIDSet.h"

using namespace quarn;

namespace {

// Growing past each table size, with ids given again and ids it never held,
// the set answers as an ordered set of the same ids does; and so does one
// emptied and filled again, room made first, after holding the ids before.
TEST(QuickIDSet, AnswersAsAnOrderedSetOfTheSameIds) {
    QuickIDSet reused;
    std::vector<Uuid> before;
    for (const int count : {0, 1, 7, 8, 9, 100, 3000, 5}) {
        SCOPED_TRACE(count);
        std::vector<Uuid> ids;
        for (int k = 0; k < count; ++k) ids.push_back(Uuid::random());
        // Every third id again, and the nil id among them when there are any.
        for (int k = 0; k < count; k += 3) ids.push_back(ids[static_cast<std::size_t>(k)]);
        if (count > 0) ids.push_back(Uuid{});
        const std::set<Uuid> expected(ids.begin(), ids.end());
        reused.clear();
        reused.reserve(ids.size());
        for (const Uuid& id : ids) reused.insert(id);
        const QuickIDSet made(ids.begin(), ids.end());
        for (const QuickIDSet* set : {&made, static_cast<const QuickIDSet*>(&reused)}) {
            EXPECT_EQ(set->empty(), expected.empty());
            for (const Uuid& id : ids) ASSERT_TRUE(set->contains(id));
            for (const Uuid& id : before) ASSERT_EQ(set->contains(id), expected.contains(id));
            for (int k = 0; k < 2000; ++k) {
                const Uuid other = Uuid::random();
                ASSERT_EQ(set->contains(other), expected.contains(other));
            }
            EXPECT_EQ(set->contains(Uuid{}), count > 0);
        }
        before = ids;
    }
}

} // namespace
