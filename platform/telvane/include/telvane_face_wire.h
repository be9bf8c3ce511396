// Wire messages of the face analysis server (see docs/telvane-protocol.md, "Face analysis server").
// Shared by the client library and the device emulator; frames and helpers: telvane_wire.h.
#pragma once
#include <cstdint>

namespace tvface {

enum Command : std::uint32_t {
    kBlacklistFind = 0x0100,   // -> {ZOLT_BLIST_FIND_COND} ; <- {u32 search}
    kFindNext = 0x0101,        // -> {u32 search, u32 most} ; <- {u32 state, u32 count, u32 record size, records}
    kFindClose = 0x0102,       // -> {u32 search} ; <- {}
    kBlacklistAdd = 0x0103,    // -> {i32 channel, ZOLT_BLIST_ADD_PARAM, pictures and models} ; <- {u32 register id}
    kBlacklistUpdate = 0x0104, // -> as add ; <- {}
    kBlacklistDelete = 0x0105, // -> {i32 channel, u32 register id} ; <- {}
    kBlacklistFastAdd = 0x0106,// -> {i32 channel, ZOLT_BLIST_FAST_ADD_PARAM, picture file} ; <- {u32 register id}
    kBlacklistPicture = 0x0107,// -> {u32 register id} ; <- {u32 count, count x (u32 picture, u32 model), bytes}
    kMatchFind = 0x0110,       // -> {ZOLT_FACE_MATCH_FIND_COND} ; <- {u32 search}
    kSnapFind = 0x0111,        // -> {ZOLT_SNAPPIC_FIND_COND} ; <- {u32 search}
    kSnapFindByFace = 0x0112,  // -> {ZOLT_ADV_SNAPPIC_FIND_COND} ; <- {u32 search}
    kMatchPicture = 0x0113,    // -> {ZOLT_FACE_MATCH_PIC_COND} ; <- {u32 snap, u32 blacklist, bytes}
    kBackground = 0x0114,      // -> {u32 face picture id} ; <- {JPEG}
    kDetect = 0x0115,          // -> {ZOLT_DETECT_IMAGE_COND, picture} ; <- {u32 picture, u32 count, faces}
    kPictureModel = 0x0116,    // -> {ZOLT_PICTURE_MODEL_COND} ; <- {u32 picture, u32 model, bytes}
};

// States of a find-next reply.
constexpr std::uint32_t kFound = 1000;   // records follow
constexpr std::uint32_t kWaiting = 1002; // none ready yet
constexpr std::uint32_t kNoMore = 1003;  // the search has ended (records may still follow)

// Most records one find-next reply carries.
constexpr std::uint32_t kMaxBatch = 64;
// Size of a detected face in a detection reply before its picture: u32 face id, 4 floats, u32 length.
constexpr std::uint32_t kDetectedFaceHead = 24;

} // namespace tvface
