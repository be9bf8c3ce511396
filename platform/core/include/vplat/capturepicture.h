// The picture work of a camera's capture, each one call from the camera's bytes to the bytes to
// store: the face cut out of the background (for a capture without a face picture) and the
// background with the face box drawn on it.
//
// Only what cameras send is decoded: a JPEG libjpeg reads as YCbCr or grey. Any other bytes (other
// formats, CMYK, a damaged picture libjpeg gives up on, one larger than kMaxPicturePixels, one
// whose header claims more blocks than its bytes hold, one with more scans or passes over its
// blocks than kMaxJpegScans and kMaxJpegPasses allow) are refused, and the caller keeps them as
// the camera sent them. Corrupt data libjpeg only warns of (a truncated picture) is taken as far as
// it goes, the rest as libjpeg fills it.
//
// Neither decodes the whole picture into memory: the rows are decoded a band at a time (the face
// cut only its rows and block columns), the box drawn into each band, and each band encoded
// (baseline JPEG, 4:2:0, quality 90) before the next is decoded. The box is drawn into the
// picture's DCT blocks instead (jpegblocks.h, every block it does not touch left as the camera
// sent it) where that work takes the picture. What each allocates (the decoder's rows, and the
// coefficients of every block of a progressive or multi-scan picture, which libjpeg keeps until the
// last scan; the bands; the encoder's rows; the output, or the block work's copies of the bytes) is
// worked out before anything is allocated and taken from the decodes' budget under the caller's
// wait, with its policy (picture.h: a capture whose work fits goes at once, one that does not fit
// waits on the camera's own thread, holding back that camera only). libjpeg is held to what was
// taken for its arrays. The output gets a share worked out first (four times the camera's bytes,
// and twice what the plainest picture of its size takes; at most what the largest JPEG of that
// size can take): a picture whose output does not fit in it is made again with the largest share.
// Only the part of a share the output fills is touched.
//
// The wait's end stops the work under way at its next band (and while libjpeg reads the scans of
// a progressive picture), so a stop never waits for a large picture's decode.
#pragma once
#include "vplat/picture.h"

#include <QByteArray>
#include <QColor>
#include <QRect>
#include <QSize>

#include <cstddef>
#include <functional>

namespace vpic {

enum class CaptureWork {
    Done,     // out holds the bytes to store
    Nothing,  // nothing to make: the face's area lies outside the picture
    Refused,  // no picture this decodes: the caller keeps the camera's bytes (out is empty)
    Stopped,  // the wait ended (the program stops): the capture is not worth keeping
};

struct CCaptureResult {
    CaptureWork work = CaptureWork::Refused;
    bool bJpeg = false;  // the bytes start like a JPEG
    QSize size;          // the picture's size as its header says (empty when it says none)
};

// The rectangle of the work in a picture of the given size (the caller's geometry, in fractions
// of the picture's size).
using CaptureArea = std::function<QRect(const QSize& size)>;

// The face: area(size) clamped to the picture, decoded and encoded as JPEG into out.
CCaptureResult CutCaptureFace(const void* data, std::size_t len, const CaptureArea& area, CDecodeWait& wait,
                              QByteArray& out);

// The background with the outline of box(size) drawn on it (as DrawRect draws it; none when it is
// empty) into out, encoded again whether or not a box was drawn.
CCaptureResult BoxCapture(const void* data, std::size_t len, const CaptureArea& box, const QColor& color,
                          int penWidth, CDecodeWait& wait, QByteArray& out);

} // namespace vpic
