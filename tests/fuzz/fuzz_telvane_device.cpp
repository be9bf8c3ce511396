// A hostile device's alarm channel: the input becomes the bytes the device sends (alarm push
// frames, frames of any command, or raw bytes), read as the device library's reader reads them:
// frame heads checked, payloads taken whole, push payloads turned into the records the message
// callback gets, whose pictures are read through their pointers. Fed straight to the readers (no
// connection), so a run covers thousands of inputs a second.
#include <telvane.h>
#include <telvane_push.h>
#include <telvane_wire.h>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The device's frames for the alarm channel, made from the input.
std::vector<std::uint8_t> DeviceBytes(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> out;
    while (size >= 3) {
        const std::uint8_t kind = data[0] % 3;
        std::size_t len = std::size_t(data[1] | data[2] << 8);
        data += 3;
        size -= 3;
        if (len > size)
            len = size;
        std::vector<std::uint8_t> frame;
        if (kind == 0) {
            frame = tvwire::MakeFrame(tvwire::kAlarmPush, 0, 0, data, len);
        } else if (kind == 1 && len >= 8) {
            frame = tvwire::MakeFrame(tvwire::GetU32(data), tvwire::GetU32(data + 4), 0, data + 8, len - 8);
        } else {
            frame.assign(data, data + len);
        }
        out.insert(out.end(), frame.begin(), frame.end());
        data += len;
        size -= len;
    }
    return out;
}

volatile std::uint8_t g_sum = 0;

void Touch(const std::uint8_t* p, std::uint32_t n)
{
    for (std::uint32_t i = 0; i < n; ++i)
        g_sum = std::uint8_t(g_sum + p[i]);
}

// What a message callback does with a record: reads it and both its pictures.
void OnRecord(std::uint32_t cmd, char* rec, std::uint32_t len)
{
    Touch(reinterpret_cast<const std::uint8_t*>(rec), len);
    if (cmd == ZOLT_ALARM_FACE_SNAP) {
        const auto* r = reinterpret_cast<const ZOLT_FACESNAP_RESULT*>(rec);
        if (r->pBuffer1)
            Touch(r->pBuffer1, r->dwFacePicLen);
        if (r->pBuffer2)
            Touch(r->pBuffer2, r->dwBackgroundPicLen);
    } else if (cmd == ZOLT_ALARM_SNAP_MATCH) {
        const auto* r = reinterpret_cast<const ZOLT_FACESNAP_MATCH_ALARM*>(rec);
        if (r->pSnapFacePic)
            Touch(r->pSnapFacePic, r->dwSnapFacePicLen);
        if (r->pBlackListPic)
            Touch(r->pBlackListPic, r->dwBlackListPicLen);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> bytes = DeviceBytes(data, size);
    std::size_t at = 0;
    std::vector<std::uint8_t> payload;
    while (bytes.size() - at >= tvwire::kHeaderSize) {
        tvwire::Header h;
        if (!tvwire::GetHeader(bytes.data() + at, h))
            break; // the reader drops the connection
        at += tvwire::kHeaderSize;
        if (h.length > bytes.size() - at)
            break; // the connection ends inside the payload
        payload.assign(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + h.length));
        at += h.length;
        if (h.sequence == 0 && h.command == tvwire::kAlarmPush)
            tvwire::ParseAlarmPush(payload, OnRecord);
    }
    return 0;
}
