// Guarded store operations: nothing thrown inside an operation leaves it.
#include "DbCommon.h"
#include "DbTestUtil.h"
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>

namespace {

TEST(DbGuarded, EveryExceptionGivesTheFallbackAndIsLogged)
{
    struct Case {
        const char* what;
        void (*thrower)();
        // When this is set, it is logged in place of the generic "fail,exception occurs" line. A
        // CSqliteError still expects its own line with the error code, so the wrapper case passes
        // a text and looks for ErrCode = 19 instead.
        const char* otherFail;   // the operation's own text, or none
        const char* logged;
    };
    const Case cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, nullptr,
         "CTestStore::AllocOp() fail,exception occurs"},
        {"standard exception", [] { throw std::runtime_error("boom"); }, nullptr,
         "CTestStore::AllocOp() fail,exception occurs"},
        {"anything else", [] { throw 42; }, nullptr, "CTestStore::AllocOp() fail,exception occurs"},
        {"own text kept", [] { throw std::bad_alloc(); }, "CTestStore::AllocOp() own text",
         "CTestStore::AllocOp() own text"},
        {"wrapper failure", [] { throw CSqliteError(19, "constraint failed"); }, "never used",
         "CTestStore::AllocOp() fail,ErrCode = 19,ErrMsg = "},
    };
    for (const Case& c : cases) {
        // The log keeps earlier entries and the first three cases expect the same line, so only
        // the growth by exactly one shows that this case logged.
        const int before = dbtest::LogText().count(QString::fromLatin1(c.logged));
        int result = 0;
        // The body would return 1 and result starts at 0, so a -1 can only be the fallback handed
        // over here.
        EXPECT_NO_THROW(result = vdb::Guarded("CTestStore::AllocOp", -1, [&] { c.thrower(); return 1; }, c.otherFail))
            << c.what;
        EXPECT_EQ(result, -1) << c.what;
        EXPECT_EQ(dbtest::LogText().count(QString::fromLatin1(c.logged)), before + 1) << c.what;
    }
}

TEST(DbGuarded, BodyWithoutResultIsGuardedToo)
{
    // This form has no result to check, so the flag is what proves that the body was entered
    // before it threw.
    bool ran = false;
    EXPECT_NO_THROW(vdb::Guarded("CTestStore::VoidOp", [&] {
        ran = true;
        throw std::bad_alloc();
    }));
    EXPECT_TRUE(ran);
    EXPECT_NE(dbtest::LogText().indexOf("CTestStore::VoidOp() fail,exception occurs"), -1);
    // A body that does not throw hands back what it returns.
    EXPECT_EQ(vdb::Guarded("CTestStore::PlainOp", 0, [] { return 7; }), 7);
}

} // namespace
