// Work on a JPEG picture without decoding all of it: a rectangle's outline drawn by changing only
// the 8 x 8 blocks it touches, in the picture's Huffman-coded data, and one area of a picture
// decoded on its own (libjpeg's scanline cropping and skipping).
#pragma once
#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <array>
#include <cstddef>
#include <vector>

namespace vpic {

class CDecodeWait;

// The four filled bands of the outline DrawRect draws for rect on a picture of the given size:
// top, bottom, left, right, each inside the clamped rectangle (pen width at least 1, at most half
// the rectangle's smaller side plus one). All empty when the clamped rectangle is.
std::array<QRect, 4> RectOutline(const QRect& rect, const QSize& size, int penWidth);

enum class JpegBlockResult {
    Done,        // out holds the picture with the outline drawn
    NotHandled,  // a picture this does not handle: decode it whole instead
};

// Draws the outline of rect (as DrawRect would on the decoded picture) into a JPEG picture in the
// compressed domain: only the blocks of each component whose samples the outline covers are
// decoded (with the picture's quantisation tables), drawn, transformed and quantised again with
// the same tables; every other block keeps the camera's coefficients, so it decodes to exactly
// the pixels it did, and the picture keeps its markers and its restart interval. The changed MCUs
// are spliced into the picture's Huffman-coded data, coded with its own tables (a drawn value the
// tables do not code is moved to the nearest they do; where that is far off, the picture is left
// to the whole decode), the rest copied bit for bit, also inside the restart intervals the outline
// touches. The padding past the picture's last row and column is not drawn on. The whole scan is
// walked through code by code, which costs a fraction of a whole decode. Found out from the header
// before any work and left to the whole decode (NotHandled): an outline that would have so many
// MCUs coded again that the work would cost more than a whole decode, box and encode, and one the
// picture's own Huffman tables cannot code at all (judged from the tables). A picture taken with
// an empty rect comes back unchanged. Comments and application segments between the scan and the
// picture's end are kept. NotHandled, out unspecified, for bytes that are no JPEG, for a damaged
// picture (a code no table has, data that ends before the last MCU or goes on after it, restart
// markers out of turn, segments libjpeg refuses or warns of): the whole decode takes it as far as
// it goes; and for pictures outside what this handles: values beyond a baseline picture's range (DC
// differences of more than 11 bits, AC values of more than 10), progressive, arithmetic-coded or
// multi-scan pictures (they are decoded whole, as they come rarely from cameras), other than
// 8-bit samples, other than three YCbCr components in one scan (a grey picture cannot take a
// coloured outline), samplings other than a luma of 1 or 2 each way over two alike chroma
// components as dense or half as dense each way (4:4:4, 4:2:2, 4:4:0, 4:2:0, in any number of
// blocks per MCU up to ten), and pictures larger than kMaxPicturePixels or claiming more blocks
// than their bytes hold (which the whole decode refuses too).
JpegBlockResult DrawRectInJpeg(const void* data, std::size_t len, const QRect& rect, const QColor& color,
                               int penWidth, std::vector<unsigned char>& out);

// Decodes only the part of a JPEG picture that rect covers (clamped to the picture), skipping the
// rows above it and the block columns beside it, with the same pixels a whole decode gives there.
// Format_RGB32. A null image when the clamped rect is empty or the bytes are no JPEG this decodes
// (CMYK included): the caller then decodes the whole picture, which refuses what this refuses for
// its size and cost (larger than kMaxPicturePixels, claiming more blocks than its bytes hold, or
// more scans than kMaxJpegScans and passes over its blocks than kMaxJpegPasses). The
// area's pixels and what the decoder allocates beside them (its rows; every block's coefficients
// of a multi-scan picture, to which libjpeg is held) are taken from the decodes' budget as Decode
// takes a picture's (given a wait, under its policy; a null image when the wait ends).
QImage DecodeJpegArea(const void* data, std::size_t len, const QRect& rect, CDecodeWait* wait = nullptr);

} // namespace vpic
