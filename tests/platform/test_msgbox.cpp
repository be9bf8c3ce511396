/*
 * Checks which button id a message box call returns when the tests run without a user. With no
 * recorder alive the answer follows from the type flags, for example IDYES for MB_YESNO; with
 * recorders alive the innermost one takes the call, answering from its queue first and then with
 * the id it was built with.
 */
#include <gtest/gtest.h>
#include "vplat/msgbox.h"

#include <thread>

namespace {

TEST(PlatMsgBox, OffscreenWithoutHandlerAnswersTheDefaultButton)
{
    struct Case { UINT type; int answer; };
    const Case cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL | MB_ICONQUESTION, IDOK},
        {MB_YESNO | MB_ICONWARNING, IDYES},
        {MB_YESNOCANCEL, IDYES},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vmsgbox::Show(nullptr, "text", "caption", c.type), c.answer) << c.type;
}

TEST(PlatMsgBox, RecorderRecordsAndAnswers)
{
    {
        vmsgbox::CRecorder outer(IDNO);
        {
            vmsgbox::CRecorder rec(IDCANCEL);
            rec.QueueAnswer(IDYES);
            EXPECT_EQ(vmsgbox::Show(nullptr, QStringLiteral("删除?"), "t", MB_YESNO), IDYES);
            // Boxes from other threads are recorded too; joining before Boxes() is read fixes the
            // order of the two entries.
            std::thread worker([] { vmsgbox::Show(nullptr, "from worker", QString(), MB_OKCANCEL); });
            worker.join();
            ASSERT_EQ(rec.Boxes().size(), 2);
            EXPECT_EQ(rec.Boxes()[0].text, QStringLiteral("删除?"));
            EXPECT_EQ(rec.Boxes()[0].caption, "t");
            EXPECT_EQ(rec.Boxes()[0].type, static_cast<UINT>(MB_YESNO));
            EXPECT_EQ(rec.Boxes()[1].text, "from worker");
            EXPECT_EQ(vmsgbox::Show(nullptr, "x"), IDCANCEL); // queue used up: the default
        }
        // The inner recorder is gone: the outer one answers again.
        EXPECT_EQ(vmsgbox::Show(nullptr, "y", QString(), MB_YESNO), IDNO);
        // Only "y" is counted: the three boxes shown while rec lived went to rec alone.
        EXPECT_EQ(outer.Boxes().size(), 1);
    }
    EXPECT_EQ(vmsgbox::Show(nullptr, "z", QString(), MB_YESNO), IDYES);
}

} // namespace
