// What the face search page and the blacklist dialogs that start from a capture share: face
// detection by the analysis server into a row of face cells, the face rectangles between the device
// record and the cells, and the scene picture of a server capture.
#pragma once
#include "BlacklistSheet.h"
#include "FacePicDlg.h"
#include <telvane.h>
#include <vplat/wintypes.h>
#include <QByteArray>
#include <QImage>
#include <QString>
#include <vplat/picture.h>
#include <functional>

class CImageArea;
class QWidget;

namespace vfacedetect {

// Face rectangles are kept in the cells as fractions of the picture times 10000; a server's
// rectangle is cut to its picture.
constexpr int kRectScale = 10000;
CFaceRect ToCellRect(const ZOLT_FRECT& r);
ZOLT_FRECT ToDeviceRect(const CFaceRect& r);

// Capacity of a capture's scene picture buffer (1920 x 1080 + 20).
constexpr DWORD kScenePicBufSize = 1920 * 1080 + 20;

enum DetectResult {
    DETECT_OK = 0,
    DETECT_NO_BUFFER,   // not one face buffer could be had
    DETECT_REFUSED,     // the server refused; see the error code
};

// Asks the server of the login to find the faces of a picture (JPEG or BMP bytes, its size in
// pixels) and adds every face to the cells with the picture reference as first tag, -1 as second,
// the face reference as third tag and the face rectangle. pError gets the device library's code
// when the server refused; pFaces the faces added.
DetectResult DetectFaces(LONG lLoginID, const BYTE* pData, DWORD nLen, int nWidth, int nHeight,
                         CFacePicListDlg* pCells, DWORD* pError, int* pFaces = nullptr);

// The refusals of a picture a user picked: one the program cannot use (not a picture, damaged), a
// file larger than a server takes (kMaxPictureBytes), and a picture of more pixels than the
// decodes take (vpic::kMaxPicturePixels, told by its header before it is decoded).
QString UnusablePictureText();
QString PictureTooLargeText();
QString PictureTooManyPixelsText();
// The failure to have memory for a picked file: its bytes (the file's length), or its picture (what
// the decode asked for).
QString PictureNoMemoryText(qint64 nBytes);

// A picture a user picked as a file: read (up to vsheet::kMaxPictureBytes) and decoded on a thread
// of Qt's pool, never on the window's, shown in the area once decoded; then, on the window's
// thread, use gets its bytes and decoded picture. A file larger than the bound, a picture whose
// header claims more pixels than the decodes take (refused before it is decoded) or one that does
// not decode is not sent anywhere: its refusal is shown on parent and logged in where. A file that
// cannot be read ends silently; one whose bytes cannot be had, or whose picture cannot be made for
// want of memory, is logged at LOG_ERROR (PictureNoMemoryText), and shown too when showNoMemory. A
// later picture given to the area, its release or its end drop the pick: nothing of it reaches the
// window. While the area is held (CImageArea::CHold: a new pick's dialog is open), nothing of it
// comes up either; it comes once the hold ends, unless a later picture took its place.
void PickPictureFile(CImageArea* area, const QString& path, QWidget* parent, const char* where, bool showNoMemory,
                     std::function<void(const QByteArray& bytes, const QImage& picture)> use);
// Tests: reads the picked file in place of vsheet::ReadBoundedFile, on the pool's thread (empty:
// that one).
void SetPickedFileReader(std::function<vsheet::PictureRead(const QString& path, QByteArray& bytes)> read);
// Tests: decodes the picked file's bytes in place of vpic::Decode, on the pool's thread (empty:
// that one).
void SetPickedDecoder(std::function<QImage(const QByteArray& bytes, vpic::CDecodeFailure* failure)> decode);

// The scene picture of a capture of the analysis server with that DevID: into buf (made
// kScenePicBufSize bytes long when it is shorter), its length into *pLen. A device that is not in
// the device list gives FALSE silently; a refusal (offline device, the server's error, a picture
// longer than the buffer) gives FALSE with "获取原始抓拍图片数据失败(失败原因:%s)" shown on parent
// and logged.
BOOL GetBackgroundPicData(QByteArray& buf, const QString& strDevID, DWORD dwFacePicID, DWORD* pLen, QWidget* parent);

} // namespace vfacedetect
