// A static control that shows a picture scaled into its area: stretched (fit mode 2) or at its
// natural size when it fits, else reduced (any other mode), centred.
#pragma once
#include <vplat/wintypes.h>
#include <QByteArray>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <cstddef>

class CImageArea : public QLabel {
    Q_OBJECT
public:
    explicit CImageArea(QWidget* parent = nullptr);
    ~CImageArea() override;

    void SetImage(const void* data, std::size_t len, int nFitMode);
    void SetImageFile(const QString& path, int nFitMode);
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
    QImage m_pImage;
    QImage m_pScaled;
    QByteArray m_hMem;
    QPixmap m_hShown;
    int m_nFitMode = 2;
};
