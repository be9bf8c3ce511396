// The alarm records a device pushes on an alarm channel: how one push payload becomes the record
// handed to the message callback. Header-only, so that its reading of device bytes can be tested
// and fuzzed without a connection.
//
// Payload: 32-bit alarm command, 32-bit record size, the record, then its pictures. A record of a
// known command is handed on only when its size is that of the record and its two picture lengths
// cover the bytes after it exactly; the picture pointers then point into the payload.
#pragma once
#include "telvane.h"
#include "telvane_wire.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tvwire {

namespace detail {

// A picture of an alarm record: its length field and the pointer the callback reads it through.
template <class Rec>
struct PictureField {
    std::uint32_t Rec::*length;
    std::uint8_t* Rec::*data;
};

template <class Rec, class Fn>
void DeliverRecord(std::uint32_t cmd, const std::uint8_t* rec, std::size_t recSize, const std::uint8_t* pics,
                   std::size_t picBytes, PictureField<Rec> first, PictureField<Rec> second, Fn&& deliver)
{
    Rec r;
    if (recSize != sizeof r)
        return;
    std::memcpy(&r, rec, sizeof r);
    if (std::size_t(r.*first.length) + r.*second.length != picBytes)
        return;
    r.dwSize = sizeof r;
    r.*first.data = r.*first.length ? const_cast<std::uint8_t*>(pics) : nullptr;
    r.*second.data = r.*second.length ? const_cast<std::uint8_t*>(pics + r.*first.length) : nullptr;
    deliver(cmd, reinterpret_cast<char*>(&r), std::uint32_t(sizeof r));
}

} // namespace detail

// Calls deliver(command, record, record size) for a whole record of a known alarm command; other
// payloads are dropped (no record layout is known for them).
template <class Bytes, class Fn>
void ParseAlarmPush(const Bytes& pl, Fn&& deliver)
{
    if (pl.size() < 8)
        return;
    const std::uint32_t cmd = GetU32(pl.data());
    const std::uint32_t recSize = GetU32(pl.data() + 4);
    if (recSize > pl.size() - 8)
        return;
    const std::uint8_t* rec = pl.data() + 8;
    const std::uint8_t* pics = rec + recSize;
    const std::size_t picBytes = pl.size() - 8 - recSize;
    if (cmd == ZOLT_ALARM_FACE_SNAP) {
        detail::DeliverRecord<ZOLT_FACESNAP_RESULT>(
            cmd, rec, recSize, pics, picBytes, {&ZOLT_FACESNAP_RESULT::dwFacePicLen, &ZOLT_FACESNAP_RESULT::pBuffer1},
            {&ZOLT_FACESNAP_RESULT::dwBackgroundPicLen, &ZOLT_FACESNAP_RESULT::pBuffer2}, deliver);
    } else if (cmd == ZOLT_ALARM_SNAP_MATCH) {
        detail::DeliverRecord<ZOLT_FACESNAP_MATCH_ALARM>(
            cmd, rec, recSize, pics, picBytes,
            {&ZOLT_FACESNAP_MATCH_ALARM::dwSnapFacePicLen, &ZOLT_FACESNAP_MATCH_ALARM::pSnapFacePic},
            {&ZOLT_FACESNAP_MATCH_ALARM::dwBlackListPicLen, &ZOLT_FACESNAP_MATCH_ALARM::pBlackListPic}, deliver);
    }
}

} // namespace tvwire
