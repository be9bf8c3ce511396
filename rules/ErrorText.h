// Reasons for failed device calls, over the library's texts: the error-text array (filled when the
// rule page's window is created), GetSdkErrorText and, for configuration writes, GetCfgResultText.
#pragma once
#include <QString>
#include <cstdint>

constexpr int kErrorTextCount = 100;
extern QString g_strErrorText[kErrorTextCount];

// Fills the array with the texts of the current language.
void FillErrorTextArray();
// The array's entry for 0-99, an empty text for any other number.
QString ErrorTextAt(std::int64_t error);

QString& GetSdkErrorText(QString& result, std::uint32_t error);
QString& GetCfgResultText(QString& result, int error);

// Convenience forms returning the text.
inline QString SdkErrorText(std::uint32_t error)
{
    QString s;
    return GetSdkErrorText(s, error);
}
inline QString CfgResultText(int error)
{
    QString s;
    return GetCfgResultText(s, error);
}
