// Face picture cells: CFacePicDlg is one square cell holding a face picture inside a highlight
// frame; CFacePicListDlg is a row of such cells with a cyclic fill, removal with compaction and a
// selection. Cells talk to their row through CFacePicNotify; the row tells its owner about a
// selection through CFacePicListNotify. Owners put the row inside a horizontal scroll area when it
// is wider than they are.
#pragma once
#include "ImageArea.h"
#include <vplat/wintypes.h>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QWidget>
#include <memory>
#include <vector>

class QMenu;

// A face rectangle in the source picture.
struct CFaceRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const CFaceRect&) const = default;
};

// The face model the device library returns for a face: the cell keeps its two data buffers.
struct CFaceModelData {
    QByteArray data1;
    QByteArray data2;
};

class CFacePicNotify {
public:
    virtual ~CFacePicNotify() = default;
    virtual void OnFacePicSelect(int nIndex) = 0;
    virtual int GetCurSel() { return -1; }
    virtual void OnFacePicDelete(int nIndex) = 0;
};

class CFacePicListNotify {
public:
    virtual ~CFacePicListNotify() = default;
    virtual void OnFacePicSelected(int nIndex) = 0;
};

class CFacePicDlg : public QWidget {
    Q_OBJECT
public:
    enum { IDD = 136, IDC_DELETE = 1026, IDC_PICTURE = 1027, IDR_MENU = 222, ID_FACE_DELETE = 32871 };

    explicit CFacePicDlg(QWidget* parent = nullptr);
    ~CFacePicDlg() override;

    void LayoutControls();
    // JPEG (or any picture) bytes, shown stretched.
    void SetFacePic(const void* data, std::size_t len, int nTag1, int nTag2, int nTag3, const CFaceRect& rcFace);
    // A decoded picture, shown stretched; tag2 becomes -1.
    void SetFaceImage(const QImage& image, int nTag1, int nTag3, const CFaceRect& rcFace);
    // A copy at natural size and the tags kept with it.
    BOOL GetFacePicInfo(QImage* pImage, int* pTag1, int* pTag3, CFaceRect* pRect) const;
    void ClearFacePic();
    // Keeps a copy of the model's two buffers (null: none). FALSE when memory runs out.
    BOOL SetFaceModel(const CFaceModelData* pModel);
    const CFaceModelData* GetFaceModel() const { return m_pFaceModel.get(); }

    bool IsEmpty() const { return m_bEmpty; }
    bool IsMouseOver() const { return m_bMouseOver; }
    // Whether the frame is drawn in the highlight colour now.
    bool IsHighlighted() const;
    CImageArea* GetPicture() const { return m_pPicture; }
    // The context menu of the last right click (tests); null before the first.
    QMenu* GetContextMenu() const { return m_pMenu; }

    CFacePicNotify* m_pNotify = nullptr;
    int m_nIndex = 0;
    int m_nTag1 = 0;
    int m_nTag2 = 0;
    int m_nTag3 = 0;
    CFaceRect m_rcFace;

    static const QColor kBkgnd;
    static const QColor kHighlight;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    CImageArea* m_pPicture = nullptr;
    QMenu* m_pMenu = nullptr;
    bool m_bMouseOver = false;
    bool m_bEmpty = true;
    std::unique_ptr<CFaceModelData> m_pFaceModel;
};

class CFacePicListDlg : public QWidget, public CFacePicNotify {
    Q_OBJECT
public:
    enum { IDD = 137 };

    explicit CFacePicListDlg(QWidget* parent = nullptr);
    ~CFacePicListDlg() override;

    // Replaces the cells by count empty ones (call before the row is shown).
    BOOL SetFacePicCount(int nCount);
    int GetFacePicCount() const { return m_nPicCount; }
    void LayoutFacePics();
    int AddFacePic(const void* data, std::size_t len, int nTag1, int nTag2, int nTag3, const CFaceRect& rcFace);
    int AddFaceImage(const QImage& image, int nTag1, int nTag3, const CFaceRect& rcFace);
    void RemoveFacePic(int nIndex);
    void RemoveAllFacePics();
    CFaceRect GetFaceRect(int nIndex) const;
    void GetUsedIndexes(std::vector<int>& indexes) const;
    CFacePicDlg* GetFacePic(int nIndex) const;
    int GetNextSlot() const { return m_nNextSlot; }
    void SetNotify(CFacePicListNotify* pNotify) { m_pNotify = pNotify; }
    void SetAutoCompact(bool b) { m_bAutoCompact = b; }

    // CFacePicNotify
    void OnFacePicSelect(int nIndex) override;
    int GetCurSel() override { return m_nCurSel; }
    void OnFacePicDelete(int nIndex) override;

    int m_nPicWidth = 80;
    int m_nPicHeight = 80;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void CompactFacePics();

    std::vector<CFacePicDlg*> m_pFacePics;
    CFacePicListNotify* m_pNotify = nullptr;
    int m_nPicCount = 0;
    int m_nNextSlot = 0;
    int m_nCurSel = -1;
    bool m_bAutoCompact = true;
};
