// Device error texts.
#include "SDKError.h"

#include <gtest/gtest.h>

namespace {
// Builds the text expected for a code without an entry. The number goes in with its sign, so -1
// ends in "-1".
QString Fallback(int code)
{
    return QStringLiteral("未识别的错误代码 %1").arg(code);
}
} // namespace

TEST(SDKErrorText, KnownUnknownAndBoundaryCodes)
{
    // A failed build stops the test here, before each row reports it again.
    ASSERT_TRUE(InitSDKErrorMap());
    // Most rows sit on the edges of runs of known codes: 86 has a text, 87 has none, 88 has one
    // again. The last row is the smallest 32-bit int, written as a subtraction because its
    // positive half does not fit an int.
    const struct {
        int code;
        QString text;
    } cases[] = {
        {0, QStringLiteral("")},
        {1, QStringLiteral("用户名密码错误")},
        {73, QStringLiteral("socket连接中断，此错误通常是由于连接中断或目的地不可达")},
        {86, QStringLiteral("超出最大的ip接入通道数")},
        {87, Fallback(87)},
        {88, QStringLiteral("图像增强仪，参数模式错误（用于硬件设置时，客户端进行软件设置时错误值）")},
        {95, QStringLiteral("尺寸过滤器不符合要求")},
        {96, Fallback(96)},
        {299, Fallback(299)},
        {300, QStringLiteral("配置ID不合理")},
        {325, QStringLiteral("所配置规则不允许取消标定")},
        {326, Fallback(326)},
        {406, Fallback(406)},
        {407, QStringLiteral("获取RTSP端口错误")},
        {408, Fallback(408)},
        {413, Fallback(413)},
        {416, QStringLiteral("RTSP DECRIBE服务器返回401,501等错误")},
        {422, QStringLiteral("RRTSP SETUP发送错误")},
        {433, QStringLiteral("RTSP PLAT接收超时")},
        {445, QStringLiteral("RTSP TEARDOWN接收失败")},
        {446, QStringLiteral("RTSP TEARDOWN设备返回错误状态")},
        {447, Fallback(447)},
        {-1, QStringLiteral("未识别的错误代码 -1")},
        {-2147483647 - 1, QStringLiteral("未识别的错误代码 -2147483648")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetSDKErrorText(c.code), c.text) << c.code;
    // Code 0 is a known code with an empty text, not a missing one.
    EXPECT_TRUE(GetSDKErrorText(0).isEmpty());
}

TEST(SDKErrorText, TableHoldsExactly145Codes)
{
    int known = 0;
    // A code counts as known when its text differs from the fallback, so code 0 is counted too.
    for (int code = -10; code <= 2000; ++code)
        if (GetSDKErrorText(code) != Fallback(code))
            ++known;
    EXPECT_EQ(known, 145);
}

TEST(SDKErrorText, LookupBuildsTheTableAndBuildingTwiceChangesNothing)
{
    // Dropping the table first makes the next lookup work without a call to InitSDKErrorMap.
    ReleaseSDKErrorMap();
    EXPECT_EQ(GetSDKErrorText(2), QStringLiteral("权限不足"));
    EXPECT_TRUE(InitSDKErrorMap());
    EXPECT_TRUE(InitSDKErrorMap());
    EXPECT_EQ(GetSDKErrorText(2), QStringLiteral("权限不足"));
    ReleaseSDKErrorMap();
    EXPECT_EQ(GetSDKErrorText(446), QStringLiteral("RTSP TEARDOWN设备返回错误状态"));
}
