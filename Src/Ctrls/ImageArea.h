// A static control that shows a picture scaled into its area: stretched (fit mode 2) or at its
// natural size when it fits, else reduced (any other mode), centred.
//
// A picture a user picks (a file, up to the largest picture the decodes take) may take seconds to
// decode: ShowDecoded decodes it on a thread of Qt's pool, the window answering meanwhile, and
// shows it once it is decoded. Any later picture given to the area (or its release) drops what a
// decode under way brings; so does the area's end. While the area is held (CHold), what a decode
// brings waits, and comes when the hold ends.
#pragma once
#include <vplat/wintypes.h>
#include <QByteArray>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <cstddef>
#include <functional>
#include <memory>

class CImageArea : public QLabel {
    Q_OBJECT
public:
    explicit CImageArea(QWidget* parent = nullptr);
    ~CImageArea() override;

    void SetImage(const void* data, std::size_t len, int nFitMode);
    // The picture decode gives, made on a thread of Qt's pool: the area is emptied at once and
    // shows the picture once it is made, then shown (if any) is called with it (a null image when
    // it is no picture), on the window's thread. Neither runs when another picture came first.
    void ShowDecoded(std::function<QImage()> decode, int nFitMode, std::function<void(const QImage&)> shown = {});
    // Whether a decode of ShowDecoded is under way (also one done and held back).
    bool IsDecoding() const { return m_nDecoding != 0; }

    // While one lives, what a decode of ShowDecoded brings is kept back, neither shown nor handed
    // on; it comes (posted to the window's thread) when the last hold of the area ends, unless a
    // later picture or the release dropped it meanwhile. A window holds its area while a dialog of
    // its own is open: nothing of a pick under way comes up over the dialog, and a dialog that is
    // cancelled leaves that pick to go on.
    class CHold {
    public:
        explicit CHold(CImageArea* area);
        ~CHold();
        CHold(const CHold&) = delete;
        CHold& operator=(const CHold&) = delete;

    private:
        QPointer<CImageArea> m_pArea;
    };
    bool IsHeld() const { return m_nHolds > 0; }
    // Tests: called on the pool's thread before each decode of ShowDecoded.
    std::function<void()> m_fnBeforeDecode;
    // A decoded picture (copied).
    void SetDecodedImage(const QImage& image, int nFitMode);
    // A bitmap of the program by resource number, stretched.
    void SetImageRes(UINT resId);
    void ReleaseImage();
    // Copy of the picture at its natural size; a null image when empty.
    QImage CloneImage() const;
    void ScaleImage();
    void UpdateImage();

    bool IsEmpty() const { return m_pImage.isNull(); }
    int GetFitMode() const { return m_nFitMode; }
    // The shown (scaled) copy; null when nothing is shown.
    const QImage& GetScaledImage() const { return m_pScaled; }

    // Size the picture is shown at for an area and fit mode.
    static QSize FitTarget(QSize area, QSize image, int nFitMode);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    struct CDecodeLink;
    void DropDecode();
    std::shared_ptr<CDecodeLink> m_pDecodeLink;
    unsigned m_nDecoding = 0; // the serial of the decode under way, 0 when none
    int m_nHolds = 0;
    std::function<void()> m_fnHeld; // what that decode brought, kept back while held
    QImage m_pImage;
    QImage m_pScaled;
    QByteArray m_hMem;
    QPixmap m_hShown;
    int m_nFitMode = 2;
};
