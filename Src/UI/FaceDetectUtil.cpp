/*
 * Finds faces in a picture through the device library, loads a picture file the user picked, and
 * fetches the scene picture of a capture. DetectFaces lends the library a set of buffers and hands
 * each usable face to the cells, its rectangle passing through ToCellRect. PickPictureFile splits
 * its work into a step that reads and decodes and a step that delivers or reports, the two sharing
 * one heap record. The reader and decoder it calls can be replaced, under one lock.
 * GetBackgroundPicData does its work on the calling thread.
 */
#include "FaceDetectUtil.h"
#include "BlacklistSheet.h"
#include "Device.h"
#include "DeviceManager.h"
#include "ImageArea.h"
#include "SDKError.h"
#include "xLog.h"
#include <vplat/msgbox.h>
#include <vplat/picture.h>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace vfacedetect {

namespace {

// An edge of the server's face rectangle as a fraction of the picture, kept inside the picture
// before it is scaled (what is no number counts as 0): a hostile server's value gives neither a
// conversion out of int's range nor a cell rectangle outside its picture (a negative size is an
// empty rectangle).
int CellEdge(float fFraction)
{
    if (!(fFraction > 0))
        return 0;
    if (fFraction >= 1)
        return kRectScale;
    return int(fFraction * kRectScale);
}

} // namespace

CFaceRect ToCellRect(const ZOLT_FRECT& r)
{
    const int left = CellEdge(r.fX), top = CellEdge(r.fY);
    return {left, top, std::max(left, CellEdge(r.fX + r.fWidth)), std::max(top, CellEdge(r.fY + r.fHeight))};
}

// Each value turns to float before the division, as an integer division would drop the fraction.
// Left 2500 and right 7500 give fX 0.25 and fWidth 0.5; nothing is clamped here.
ZOLT_FRECT ToDeviceRect(const CFaceRect& r)
{
    return {float(r.left) / kRectScale, float(r.top) / kRectScale, float(r.right - r.left) / kRectScale,
            float(r.bottom - r.top) / kRectScale};
}

DetectResult DetectFaces(LONG lLoginID, const BYTE* pData, DWORD nLen, int nWidth, int nHeight,
                         CFacePicListDlg* pCells, DWORD* pError, int* pFaces)
{
    if (pError)
        *pError = 0;
    if (pFaces)
        *pFaces = 0;
    std::vector<std::unique_ptr<BYTE[]>> buffers;
    // With the room reserved, emplace_back below need not grow the vector, so it cannot throw
    // while p is still a bare pointer without an owner.
    buffers.reserve(ZOLT_MAX_DETECT_FACES);
    for (int i = 0; i < ZOLT_MAX_DETECT_FACES; ++i) {
        BYTE* p = new (std::nothrow) BYTE[ZOLT_MAX_FACE_PIC_LEN];
        if (!p) {
            XLOG(LOG_EXCEPTION, QStringLiteral("申请缓冲区失败，已申请 %1 / %2,单个大小 %3 Byte")
                                    .arg(i)
                                    .arg(ZOLT_MAX_DETECT_FACES)
                                    .arg(ZOLT_MAX_FACE_PIC_LEN));
            // A shortage ends the loop but not the call: the buffers already held are used, and
            // DETECT_NO_BUFFER is left for the case of none at all.
            break;
        }
        buffers.emplace_back(p);
    }
    if (buffers.empty())
        return DETECT_NO_BUFFER;

    ZOLT_DETECT_IMAGE_COND cond{};
    cond.dwSize = sizeof cond;
    cond.byDetectMode = 1;
    cond.byModelMode = 1;
    cond.dwPointNum = 4;
    // Pairs of fractions naming the corners of the unit square, so the four points span the whole
    // picture whatever its size in pixels.
    const float corners[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    std::memcpy(cond.fPoints, corners, sizeof corners);
    cond.dwWidth = DWORD(nWidth);
    cond.dwHeight = DWORD(nHeight);
    cond.dwPicLen = nLen;
    cond.pPicBuffer = const_cast<BYTE*>(pData);
    auto result = std::make_unique<ZOLT_DETECT_IMAGE_RESULT>();
    std::memset(result.get(), 0, sizeof *result);
    // Entries beyond the buffers held keep the null pointer from the memset, and the loop over the
    // results skips them for it.
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        result->struFace[i].dwFacePicLen = ZOLT_MAX_FACE_PIC_LEN; // the buffer's capacity
        result->struFace[i].pFacePicBuffer = buffers[i].get();
    }
    if (!ZOLT_DetectImage(lLoginID, &cond, result.get())) {
        if (pError)
            *pError = ZOLT_GetLastError();
        return DETECT_REFUSED;
    }
    int added = 0;
    const DWORD n = std::min<DWORD>(result->dwFaceNum, ZOLT_MAX_DETECT_FACES);
    for (DWORD i = 0; i < n; ++i) {
        const ZOLT_DETECT_FACE& f = result->struFace[i];
        // dwFacePicLen went in as the capacity and is read here as the picture's length. Skipped
        // entries are not counted, so *pFaces can be lower than the server's count, even 0 with
        // DETECT_OK.
        if (f.dwFacePicLen == 0 || !f.pFacePicBuffer || f.dwFacePicLen > ZOLT_MAX_FACE_PIC_LEN)
            continue;
        // The picture bytes lie in buffers, which is freed when this function returns.
        pCells->AddFacePic(f.pFacePicBuffer, f.dwFacePicLen, int(result->dwPicID), -1, int(f.dwFaceID),
                           ToCellRect(f.struFaceRect));
        ++added;
    }
    if (pFaces)
        *pFaces = added;
    return DETECT_OK;
}

QString UnusablePictureText()
{
    return QStringLiteral("解析人脸图片失败(失败原因:不是可用的图像文件)");
}

QString PictureTooLargeText()
{
    // The shift by 20 turns bytes into whole megabytes, rounding down: 5242880 bytes would read as
    // 5.
    return QStringLiteral("解析人脸图片失败(失败原因:图像文件大于%1MB)").arg(vsheet::kMaxPictureBytes >> 20);
}

QString PictureTooManyPixelsText()
{
    return QStringLiteral("解析人脸图片失败(失败原因:图像大于%1 x %1像素)").arg(vpic::kMaxPictureSide);
}

QString PictureNoMemoryText(qint64 nBytes)
{
    return QStringLiteral("解析人脸图片出错，申请缓冲区失败（大小%1 byte）").arg(nBytes);
}

namespace {

std::mutex g_readerLock;
std::function<vsheet::PictureRead(const QString&, QByteArray&)> g_fnReader;
std::function<QImage(const QByteArray&, vpic::CDecodeFailure*)> g_fnDecoder;

vsheet::PictureRead ReadPicked(const QString& path, QByteArray& bytes)
{
    std::function<vsheet::PictureRead(const QString&, QByteArray&)> read;
    {
        // The function is copied under the lock and called after its release, so a slow read holds
        // up neither a setter nor another pick.
        std::lock_guard lock(g_readerLock);
        read = g_fnReader;
    }
    return read ? read(path, bytes) : vsheet::ReadBoundedFile(path, bytes);
}

QImage DecodePicked(const QByteArray& bytes, vpic::CDecodeFailure* failure)
{
    std::function<QImage(const QByteArray&, vpic::CDecodeFailure*)> decode;
    {
        std::lock_guard lock(g_readerLock);
        decode = g_fnDecoder;
    }
    return decode ? decode(bytes, failure)
                  : vpic::Decode(bytes.constData(), std::size_t(bytes.size()), nullptr, failure);
}

} // namespace

void SetPickedFileReader(std::function<vsheet::PictureRead(const QString&, QByteArray&)> read)
{
    std::lock_guard lock(g_readerLock);
    g_fnReader = std::move(read);
}

void SetPickedDecoder(std::function<QImage(const QByteArray& bytes, vpic::CDecodeFailure* failure)> decode)
{
    std::lock_guard lock(g_readerLock);
    g_fnDecoder = std::move(decode);
}

// Returns before the outcome is known. where and parent are kept as bare pointers until the second
// step runs, so where has to be a string that lasts, such as a literal.
void PickPictureFile(CImageArea* area, const QString& path, QWidget* parent, const char* where, bool showNoMemory,
                     std::function<void(const QByteArray&, const QImage&)> use)
{
    // What the pool's thread found, read on the window's thread once the picture is shown.
    struct CPicked {
        QByteArray bytes;
        vsheet::PictureRead read = vsheet::PictureRead::ReadFailed;
        bool tooManyPixels = false;
        // The bytes that could not be had: the file's length when it could not be read into
        // memory, or what the decode asked for when the picture could not be made; -1 when none.
        qint64 noMemory = -1;
    };
    // Both steps hold this record, so it lives until the later of them is gone, even after
    // PickPictureFile has returned.
    auto picked = std::make_shared<CPicked>();
    area->ShowDecoded(
        [path, picked] {
            try {
                picked->read = ReadPicked(path, picked->bytes);
            } catch (const std::bad_alloc&) {
                // The exception came before read was assigned, so it still says ReadFailed;
                // noMemory is what tells this case from an unreadable file.
                picked->bytes = QByteArray();
                picked->noMemory = QFileInfo(path).size();
                return QImage();
            }
            if (picked->read != vsheet::PictureRead::Ok)
                return QImage();
            // The header tells the size: a picture beyond the bound is refused for that, without
            // a decode.
            int width = 0, height = 0;
            const auto* data = picked->bytes.constData();
            const std::size_t len = std::size_t(picked->bytes.size());
            // A header that gives no usable size is no refusal yet: the bytes go on to the
            // decoder, whose null picture then decides.
            if (vpic::GetSize(data, len, &width, &height) && width > 0 && height > 0 &&
                !vpic::PictureSizeAllowed(width, height)) {
                picked->tooManyPixels = true;
                return QImage();
            }
            vpic::CDecodeFailure failure;
            QImage picture = DecodePicked(picked->bytes, &failure);
            if (failure.bNoMemory)
                picked->noMemory = failure.nBytes;
            return picture;
        },
        2,
        [parent, where, showNoMemory, picked, use = std::move(use)](const QImage& picture) {
            QString refusal;
            // Tested before the switch, because a read that ran out of memory still stands at
            // ReadFailed and would end silently there.
            if (picked->noMemory >= 0) {
                const QString text = PictureNoMemoryText(picked->noMemory);
                CxLog::GetInstance().Log(text, LOG_ERROR, __FILE__, where, __LINE__);
                if (showNoMemory)
                    vmsgbox::Show(parent, text);
                return;
            }
            switch (picked->read) {
            case vsheet::PictureRead::Ok:
                if (picked->tooManyPixels) {
                    refusal = PictureTooManyPixelsText();
                    break;
                }
                if (!picture.isNull()) {
                    use(picked->bytes, picture);
                    return;
                }
                refusal = UnusablePictureText();
                break;
            case vsheet::PictureRead::TooLarge:
                refusal = PictureTooLargeText();
                break;
            case vsheet::PictureRead::NotRegularFile:
                refusal = UnusablePictureText();
                break;
            default: // missing or unreadable: the pick ends silently
                return;
            }
            CxLog::GetInstance().Log(refusal, LOG_EXCEPTION, __FILE__, where, __LINE__);
            vmsgbox::Show(parent, refusal);
        });
}

BOOL GetBackgroundPicData(QByteArray& buf, const QString& strDevID, DWORD dwFacePicID, DWORD* pLen, QWidget* parent)
{
    *pLen = 0;
    CDeviceManager* devs = CDeviceManager::GetInstance();
    CDevicePtr dev = devs ? devs->GetDeviceByID(strDevID) : CDevicePtr();
    if (!dev)
        return FALSE;
    // The buffer grows but does not shrink, so its size says nothing about the picture; callers
    // must use *pLen.
    if (buf.size() < qsizetype(kScenePicBufSize)) {
        try {
            buf.resize(qsizetype(kScenePicBufSize));
        } catch (const std::bad_alloc&) {
            const QString text = QStringLiteral("分配图片缓冲区失败(%1 Byte)").arg(kScenePicBufSize);
            XLOG(LOG_EXCEPTION, text);
            vmsgbox::Show(parent, text);
            return FALSE;
        }
    }
    // The login's outcome is not tested here: the request below goes out with the id the device
    // then has, and its failure brings the message.
    if (dev->GetLoginID() == -1)
        dev->Login();
    std::uint32_t len = 0;
    DWORD err = 0;
    // Each failure must leave err other than 0, as 0 means success below. A failed call whose
    // error code reads 0 is therefore given a network data error, as is an empty picture.
    if (!ZOLT_FindBackgroundPic(dev->GetLoginID(), dwFacePicID, reinterpret_cast<BYTE*>(buf.data()),
                                DWORD(buf.size()), &len))
        err = ZOLT_GetLastError() ? ZOLT_GetLastError() : DWORD(ZOLT_ERR_NETWORK_ERRORDATA);
    else if (len > DWORD(buf.size()))
        err = ZOLT_ERR_NOENOUGH_BUF; // a length beyond the buffer is never believed
    else if (len == 0)
        err = ZOLT_ERR_NETWORK_ERRORDATA;
    if (err) {
        const QString text = QStringLiteral("获取原始抓拍图片数据失败(失败原因:%1)").arg(GetSDKErrorText(int(err)));
        XLOG(LOG_EXCEPTION, text);
        vmsgbox::Show(parent, text);
        return FALSE;
    }
    *pLen = len;
    return TRUE;
}

} // namespace vfacedetect
