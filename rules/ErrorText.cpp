/*
 * Turns error numbers into display texts by mapping ranges of numbers onto ranges of text ids with
 * fixed offsets. FillErrorTextArray stores its texts for ErrorTextAt, so it has to run before the
 * first lookup and again when the language changes. The two Get functions fetch the text at call
 * time instead and use text 182 for numbers they do not know.
 */
#include "ErrorText.h"
#include "RsGlobals.h"

QString g_strErrorText[kErrorTextCount];

void FillErrorTextArray()
{
    // Numbers 87-91 and 96-99 end up empty; 80, for example, takes text 1181 + 80 = 1261.
    for (int i = 0; i < kErrorTextCount; ++i) {
        if (i == 0)
            g_strErrorText[i] = RsText(1880);
        else if (i <= 79)
            g_strErrorText[i] = RsText(1119 + i);
        else if (i <= 83)
            g_strErrorText[i] = RsText(1181 + i);
        else if (i <= 86)
            g_strErrorText[i] = RsText(1739 + i);
        else if (i >= 92 && i <= 95)
            g_strErrorText[i] = RsText(2126 + i);
        else
            g_strErrorText[i].clear();
    }
}

QString ErrorTextAt(std::int64_t error)
{
    if (error < 0 || error >= kErrorTextCount)
        return QString();
    return g_strErrorText[error];
}

QString& GetSdkErrorText(QString& result, std::uint32_t error)
{
    // Stays 182 for a number outside every range below, such as 90 or 311.
    std::uint32_t id = 182;
    if (error == 0)
        id = 1880;
    else if (error <= 79)
        id = 1119 + error;
    else if (error <= 83)
        id = 1181 + error;
    else if (error <= 86)
        id = 1739 + error;
    else if (error >= 92 && error <= 95)
        id = 2126 + error;
    else if (error >= 300 && error <= 310)
        id = 2366 + (error - 300);
    else if (error == 314) {
        result = QStringLiteral("车道和数据规则冲突！");
        return result;
    } else if (error == 315)
        id = 2568;
    else if (error == 316) {
        result = QStringLiteral("车道没有方向！");
        return result;
    } else if (error == 317) {
        result = QStringLiteral("%1 errorID").arg(RsText(2221));
        return result;
    }
    result = RsText(id);
    return result;
}

QString& GetCfgResultText(QString& result, int error)
{
    // Success gives an empty text here, while GetSdkErrorText gives text 1880 for 0.
    if (error == 0)
        result.clear();
    else if (error == 13)
        result = RsText(2377);
    else if (error >= 300 && error <= 310)
        result = RsText(2366 + (error - 300));
    else
        result = RsText(182);
    return result;
}
