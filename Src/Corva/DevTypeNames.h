// Names of the device type codes: the one table behind the device list's type column
// (CUtilFunction::GetDevTypeText) and the discovery dialog's "DeviceType.ini", which the build
// writes from it (DevTypeGen). A code in no range has no name ("未知").
#pragma once

struct CDevTypeName {
    int nFirst, nLast;  // codes nFirst..nLast
    const char* pName;  // UTF-8
};

inline constexpr CDevTypeName kDevTypeNames[] = {
    {1, 1, "DVR"},
    {2, 2, "ATMDVR"},
    {3, 17, "DVR"},
    {18, 18, "ATMDVR"},
    {19, 19, "DVR"},
    {20, 20, "解码器"},
    {21, 26, "DVR"},
    {27, 28, "解码器"},
    {30, 32, "IP摄像机"},
    {35, 35, "IP摄像机"},
    {40, 42, "IP摄像机"},
    {43, 43, "智能跟踪球机"},
    {50, 50, "IP摄像机"},
    {62, 62, "双机跟踪DVR"},
    {63, 63, "行为分析DVR"},
    {64, 64, "行为分析分析仪"},
    {65, 65, "Kestrel智能DVR"},
    {66, 66, "ATMDVR"},
    {68, 68, "Kestrel智能DVR"},
    {70, 70, "智能人脸IP摄像机"},
    {71, 73, "DVR"},
    {76, 77, "DVR"},
    {81, 88, "DVR"},
    {90, 92, "DVR"},
    {97, 98, "DVR"},
    {100, 100, "视频综合平台设备"},
    {101, 101, "视频综合平台内部编码器"},
    {102, 102, "视频综合平台内部解码器"},
    {105, 108, "DVR"},
    {110, 110, "人流量分析仪"},
    {111, 111, "行为分析分析仪"},
    {114, 114, "交通分析仪"},
    {124, 124, "行为分析服务器"},
    {177, 177, "人脸分析仪"},
};

// The name of a code, null when it has none.
inline constexpr const char* DevTypeName(int nType)
{
    for (const CDevTypeName& r : kDevTypeNames)
        if (nType >= r.nFirst && nType <= r.nLast)
            return r.pName;
    return nullptr;
}
