#include "quillora/common/handle.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>
#include <vector>

namespace quillora {
namespace {

struct Thing {
    int id;
};

// The ids of the things freed, in the order they were freed.
std::vector<int> freed;

void freeThing(Thing* thing) {
    freed.push_back(thing->id);
}
// Like sqlite3_finalize: answers a status that the handle drops.
int closeThing(Thing* thing) {
    freed.push_back(thing->id);
    return -1;
}

using ThingHandle = Handle<Thing, freeThing>;
static_assert(!std::is_copy_constructible_v<ThingHandle> &&
              !std::is_copy_assignable_v<ThingHandle>);
static_assert(sizeof(ThingHandle) == sizeof(Thing*));

TEST(Handle, FreesEachPointerOnceWhenItsLastOwnerLetsGo) {
    freed.clear();
    Thing a{1}, b{2}, c{3}, d{4};
    {
        ThingHandle first(&a);
        ThingHandle moved(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(moved.get(), &a);
        EXPECT_TRUE(freed.empty());

        ThingHandle other(&b);
        other = std::move(moved); // b goes, a stays
        EXPECT_EQ(freed, std::vector<int>{2});
        other.reset(&c); // a goes
        EXPECT_EQ(freed, (std::vector<int>{2, 1}));
        EXPECT_EQ(other->id, 3);
        EXPECT_EQ(other.release(), &c); // c is the caller's again
        EXPECT_FALSE(other);

        ThingHandle empty;
        empty.reset();
        ThingHandle null(nullptr);
        const Handle<Thing, closeThing> closing(&d);
    }
    // Only d went at the end: moved-from, released and null handles free nothing.
    EXPECT_EQ(freed, (std::vector<int>{2, 1, 4}));
}

} // namespace
} // namespace quillora
