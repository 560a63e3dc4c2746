/*
 * Exercises the server catalogue's ids and lookups: ids come from a counter unless a record's own
 * id is kept, and the list stays sorted by description. Removal either leaves a Deleted
 * placeholder or hands the record back to the caller. Removing an unknown id and asking for an
 * unknown current id both raise Error.
 */
#include "core/platform/Error.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"
#include "tests/core/settings/SettingsTestSupport.h"

#include <gtest/gtest.h>

using namespace cobaltern;
using namespace cobaltern::test;

namespace {

std::unique_ptr<ServerRecord> Server(ServerKind kind, const std::string& description)
{
    auto s = CreateServer(kind);
    s->Description = description;
    return s;
}

}  // namespace

TEST(ServerCatalogue, IdsValidityAndOrder)
{
    CfgTestEnv env;
    Settings cfg;
    // Each NextId call consumes a number, so the next two servers added without keeping their id
    // get 2 and 3.
    EXPECT_EQ(cfg.Servers().NextId(), 0);
    EXPECT_EQ(cfg.Servers().NextId(), 1);
    int b = cfg.Servers().Add(Server(ServerKind::Ftp, "b"), false);
    int c = cfg.Servers().Add(Server(ServerKind::Sftp, "c"), false);
    auto keep = Server(ServerKind::Form, "a");
    keep->ID = 40;
    EXPECT_EQ(cfg.Servers().Add(std::move(keep), true), 40);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(static_cast<ServerRecord*>(cfg.Servers().List().At(0))->ID, 40) << "sorted by description, whatever the id";

    cfg.Servers().CurrentId = -1;
    EXPECT_FALSE(cfg.Servers().Valid(-1));
    cfg.Servers().CurrentId = c;
    EXPECT_TRUE(cfg.Servers().Valid());
    EXPECT_EQ(&cfg.Servers().Current(), cfg.Servers().FindById(c));

    cfg.Servers().Remove(c, false);
    EXPECT_FALSE(cfg.Servers().Valid(c)) << "a placeholder is not usable";
    EXPECT_TRUE(cfg.Servers().FindById(c)->Deleted);
    EXPECT_EQ(&cfg.Servers().Current(), cfg.Servers().FindById(c)) << "but CurrentServer still returns it";
    std::unique_ptr<ServerRecord> taken = cfg.Servers().Remove(b, true);
    ASSERT_NE(taken, nullptr);
    EXPECT_TRUE(taken->Deleted);
    EXPECT_EQ(cfg.Servers().FindById(b), nullptr);
    // Left are the kept server 40 and the placeholder for c; b was taken out entirely.
    EXPECT_EQ(cfg.Servers().Count(), 2);

    try {
        cfg.Servers().Remove(99, false);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  std::string("The server you are trying to remove is invalid! Please contact ") + SupportAddress);
    }
    cfg.Servers().CurrentId = -2;
    try {
        cfg.Servers().Current();
        FAIL();
    } catch (const Error& e) {
        // An id of -2 is printed as an unsigned 32-bit number: 2^32 - 2 = 4294967294.
        EXPECT_STREQ(e.what(), "Could not load server with ID = 4294967294!");
    }
}
