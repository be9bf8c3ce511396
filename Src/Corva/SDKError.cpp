/*
 * Turns numeric error codes into display texts through a map that lives on the heap between a
 * build and a release. Entries holds the code and text pairs, and BuildLocked copies them into the
 * map. GetSDKErrorText builds on demand when nobody called InitSDKErrorMap first, and falls back
 * to a text carrying the number when a code is not found. The three public functions take g_mutex
 * before touching the shared state, so they may be called from different threads and in any order.
 */
#include "SDKError.h"

#include <map>
#include <mutex>
#include <new>
#include <utility>

namespace {

// Guards g_map and g_built together. It is not recursive, so a function that holds it must not
// call one of the public functions here.
std::mutex g_mutex;
// Owned here: created in BuildLocked, deleted in ReleaseSDKErrorMap, null in between.
std::map<int, QString>* g_map = nullptr;
// True only while g_map points to a map. GetSDKErrorText relies on this when it uses the pointer
// without a null check.
bool g_built = false;

// Hands out the array as a pointer, which no longer carries its length, so the length goes back
// through count.
const std::pair<int, QString>* Entries(size_t* count)
{
    // Static, so the returned pointer stays valid and a rebuild after a release reads the same
    // array. The codes have gaps, for example 87 and 96 to 299; a lookup of 87 finds nothing and
    // gives "未识别的错误代码 87". A new entry needs a code of its own: of two entries with the same code,
    // the earlier one wins.
    static const std::pair<int, QString> entries[] = {
        {0, QStringLiteral("")},
        {1, QStringLiteral("用户名密码错误")},
        {2, QStringLiteral("权限不足")},
        {3, QStringLiteral("没有初始化")},
        {4, QStringLiteral("通道号错误")},
        {5, QStringLiteral("连接到DVR的客户端个数超过最大")},
        {6, QStringLiteral("版本不匹配")},
        {7, QStringLiteral("连接服务器失败")},
        {8, QStringLiteral("向服务器发送失败")},
        {9, QStringLiteral("从服务器接收数据失败")},
        {10, QStringLiteral("从服务器接收数据超时")},
        {11, QStringLiteral("传送的数据有误")},
        {12, QStringLiteral("调用次序错误")},
        {13, QStringLiteral("无此权限")},
        {14, QStringLiteral("DVR命令执行超时")},
        {15, QStringLiteral("串口号错误")},
        {16, QStringLiteral("报警端口错误")},
        {17, QStringLiteral("参数错误")},
        {18, QStringLiteral("服务器通道处于错误状态")},
        {19, QStringLiteral("没有硬盘")},
        {20, QStringLiteral("硬盘号错误")},
        {21, QStringLiteral("服务器硬盘满")},
        {22, QStringLiteral("服务器硬盘出错")},
        {23, QStringLiteral("服务器不支持")},
        {24, QStringLiteral("服务器忙")},
        {25, QStringLiteral("服务器修改不成功")},
        {26, QStringLiteral("密码输入格式不正确")},
        {27, QStringLiteral("硬盘正在格式化，不能启动操作")},
        {28, QStringLiteral("DVR资源不足")},
        {29, QStringLiteral("DVR操作失败")},
        {30, QStringLiteral("打开PC声音失败")},
        {31, QStringLiteral("服务器语音对讲被占用")},
        {32, QStringLiteral("时间输入不正确")},
        {33, QStringLiteral("回放时服务器没有指定的文件")},
        {34, QStringLiteral("创建文件出错")},
        {35, QStringLiteral("打开文件出错")},
        {36, QStringLiteral("上次的操作还没有完成")},
        {37, QStringLiteral("获取当前播放的时间出错")},
        {38, QStringLiteral("播放出错")},
        {39, QStringLiteral("文件格式不正确")},
        {40, QStringLiteral("路径错误")},
        {41, QStringLiteral("资源分配错误")},
        {42, QStringLiteral("声卡模式错误")},
        {43, QStringLiteral("缓冲区太小")},
        {44, QStringLiteral("创建SOCKET出错")},
        {45, QStringLiteral("设置SOCKET出错")},
        {46, QStringLiteral("个数达到最大")},
        {47, QStringLiteral("用户不存在")},
        {48, QStringLiteral("写FLASH出错")},
        {49, QStringLiteral("DVR升级失败")},
        {50, QStringLiteral("解码卡已经初始化过")},
        {51, QStringLiteral("调用播放库函数失败")},
        {52, QStringLiteral("设备端用户数达到最大")},
        {53, QStringLiteral("获得客户端的IP地址或物理地址失败")},
        {54, QStringLiteral("该通道没有编码")},
        {55, QStringLiteral("IP地址不匹配")},
        {56, QStringLiteral("MAC地址不匹配")},
        {57, QStringLiteral("升级文件语言不匹配")},
        {58, QStringLiteral("播放器路数达到最大")},
        {59, QStringLiteral("备份设备中没有足够空间进行备份")},
        {60, QStringLiteral("没有找到指定的备份设备")},
        {61, QStringLiteral("图像素位数不符，限24色")},
        {62, QStringLiteral("图片高*宽超限")},
        {63, QStringLiteral("图片大小超限")},
        {64, QStringLiteral("载入当前目录下Player Sdk出错")},
        {65, QStringLiteral("找不到Player Sdk中函数入口")},
        {66, QStringLiteral("载入当前目录下Vexdec出错")},
        {67, QStringLiteral("找不到Vexdec中函数入口")},
        {68, QStringLiteral("调用硬解码库Vexdec中函数失败")},
        {69, QStringLiteral("声卡被独占")},
        {70, QStringLiteral("加入多播组失败")},
        {71, QStringLiteral("建立日志文件目录失败")},
        {72, QStringLiteral("绑定套接字失败")},
        {73, QStringLiteral("socket连接中断，此错误通常是由于连接中断或目的地不可达")},
        {74, QStringLiteral("注销时用户ID正在进行某操作")},
        {75, QStringLiteral("监听失败")},
        {76, QStringLiteral("程序异常")},
        {77, QStringLiteral("写文件失败")},
        {78, QStringLiteral("禁止格式化只读硬盘")},
        {79, QStringLiteral("用户配置结构中存在相同的用户名")},
        {80, QStringLiteral("导入参数时设备型号不匹配")},
        {81, QStringLiteral("导入参数时语言不匹配")},
        {82, QStringLiteral("导入参数时软件版本不匹配")},
        {83, QStringLiteral("预览时外接IP通道不在线")},
        {84, QStringLiteral("加载高清IPC通讯库Conduvex.dll失败")},
        {85, QStringLiteral("加载转码库失败")},
        {86, QStringLiteral("超出最大的ip接入通道数")},
        {88, QStringLiteral("图像增强仪，参数模式错误（用于硬件设置时，客户端进行软件设置时错误值）")},
        {89, QStringLiteral("码分器不在线")},
        {90, QStringLiteral("设备正在备份")},
        {91, QStringLiteral("通道不支持该操作")},
        {92, QStringLiteral("高度线位置太集中或长度线不够倾斜")},
        {93, QStringLiteral("取消标定冲突")},
        {94, QStringLiteral("标定点超出范围")},
        {95, QStringLiteral("尺寸过滤器不符合要求")},
        {300, QStringLiteral("配置ID不合理")},
        {301, QStringLiteral("多边形不符合要求")},
        {302, QStringLiteral("规则参数不合理")},
        {303, QStringLiteral("配置信息冲突")},
        {304, QStringLiteral("当前没有标定信息")},
        {305, QStringLiteral("摄像机参数不合理")},
        {306, QStringLiteral("长度不够倾斜，不利于标定")},
        {307, QStringLiteral("标定出错，点共线或者位置太集中")},
        {308, QStringLiteral("摄像机标定参数值计算失败")},
        {309, QStringLiteral("输入的样本标定线超出了样本外接矩形框")},
        {310, QStringLiteral("没有设置进入区域")},
        {311, QStringLiteral("交通事件规则中没有包括车道")},
        {312, QStringLiteral("当前没有设置车道")},
        {313, QStringLiteral("事件规则中包含2种不同方向")},
        {314, QStringLiteral("车道和数据规则冲突")},
        {315, QStringLiteral("不支持的事件类型")},
        {316, QStringLiteral("车道没有方向")},
        {317, QStringLiteral("尺寸过滤框不合理")},
        {318, QStringLiteral("特征点定位时输入的图像没有人脸")},
        {319, QStringLiteral("特征点定位时输入的图像太小")},
        {320, QStringLiteral("单张图像人脸检测时输入的图像没有人脸")},
        {321, QStringLiteral("建模时人脸太小")},
        {322, QStringLiteral("建模时人脸图像质量太差")},
        {323, QStringLiteral("高级参数设置错误")},
        {324, QStringLiteral("标定样本数目错误，或数据值错误，或样本点超出地平线")},
        {325, QStringLiteral("所配置规则不允许取消标定")},
        {407, QStringLiteral("获取RTSP端口错误")},
        {411, QStringLiteral("RTSP DECRIBE发送超时")},
        {412, QStringLiteral("RTSP DECRIBE发送失败")},
        {414, QStringLiteral("RTSP DECRIBE接收数据错误")},
        {415, QStringLiteral("RTSP DECRIBE接收失败")},
        {416, QStringLiteral("RTSP DECRIBE服务器返回401,501等错误")},
        {421, QStringLiteral("RTSP SETUP发送超时")},
        {422, QStringLiteral("RRTSP SETUP发送错误")},
        {423, QStringLiteral("RTSP SETUP接收超时")},
        {424, QStringLiteral("RTSP SETUP接收数据错误")},
        {425, QStringLiteral("RTSP SETUP接收失败")},
        {426, QStringLiteral("设备超过最大连接数")},
        {431, QStringLiteral("RTSP PLAY发送超时")},
        {432, QStringLiteral("RTSP PLAY发送错误")},
        {433, QStringLiteral("RTSP PLAT接收超时")},
        {434, QStringLiteral("RTSP PLAY接收数据错误")},
        {435, QStringLiteral("RTSP PLAY接收失败")},
        {436, QStringLiteral("RTSP PLAY设备返回错误状态")},
        {441, QStringLiteral("RTSP TEARDOWN发送超时")},
        {442, QStringLiteral("RTSP TEARDOWN发送错误")},
        {443, QStringLiteral("RTSP TEARDOWN接收超时")},
        {444, QStringLiteral("RTSP TEARDOWN接收数据错误")},
        {445, QStringLiteral("RTSP TEARDOWN接收失败")},
        {446, QStringLiteral("RTSP TEARDOWN设备返回错误状态")},
    };
    *count = sizeof(entries) / sizeof(entries[0]);
    return entries;
}

// The caller must hold g_mutex; locking it here again would deadlock, since both callers already
// own it. A repeated call keeps the existing map and walks the entries again without changing
// those present.
bool BuildLocked()
{
    if (!g_map) {
        g_map = new (std::nothrow) std::map<int, QString>;
        // A failed allocation leaves g_map null and g_built false, so the next call tries again
        // instead of using a null map.
        if (!g_map)
            return false;
    }
    g_built = true;
    size_t count = 0;
    const auto* entries = Entries(&count);
    // Because emplace never overwrites, texts already in the map survive a second InitSDKErrorMap.
    for (size_t i = 0; i < count; ++i)
        g_map->emplace(entries[i].first, entries[i].second); // an entry present stays unchanged
    return true;
}

} // namespace

BOOL InitSDKErrorMap()
{
    std::lock_guard<std::mutex> guard(g_mutex);
    return BuildLocked() ? TRUE : FALSE;
}

// The fallback text is prepared first and replaced only on a hit, so an unknown code and a failed
// build give the same kind of answer. For example, -1 gives "未识别的错误代码 -1", while 7 gives
// "连接服务器失败".
QString GetSDKErrorText(int errorCode)
{
    QString text = QStringLiteral("未识别的错误代码 %1").arg(errorCode);
    std::lock_guard<std::mutex> guard(g_mutex);
    // The order matters: a built table skips BuildLocked, so only the first lookup, or the first
    // after a release, pays for the build.
    if (g_built || BuildLocked()) {
        auto it = g_map->find(errorCode);
        if (it != g_map->end())
            text = it->second;
    }
    // Returned by value: the text was copied while the lock was held, so it stays valid when
    // another thread releases the table afterwards.
    return text;
}

// Calling this without a table, or twice, is harmless because deleting null does nothing.
void ReleaseSDKErrorMap()
{
    std::lock_guard<std::mutex> guard(g_mutex);
    delete g_map;
    // Pointer and flag must be reset together under the lock. A g_built left true would send the
    // next lookup through a null map, and a pointer left set would make the next build reuse freed
    // memory.
    g_map = nullptr;
    g_built = false;
}
