/*
 * Carries out the commands on a face hit for the pages that share them: it builds and enables the
 * menu, shows tips and opens the matching dialogs. The two blacklist commands first fetch the
 * scene picture and end if that fails. The dialogs are modal locals, so each command lasts until
 * its dialog closes.
 */
#include "FaceHitCmd.h"
#include "FaceDetectUtil.h"
#include "ImageViewerDlg.h"
#include "PlayBackRecordDlg.h"
#include "RegPicBlacklistDlg.h"
#include "UpdatePicBlacklistDlg.h"
#include <QApplication>
#include <QByteArray>
#include <QHelpEvent>
#include <QListWidget>
#include <QMenu>
#include <QToolTip>

namespace vfacehit {

void AddHitActions(QMenu* pMenu, const int (&ids)[4], const std::function<void(int)>& run)
{
    const char* texts[] = {"查看原图", "查看录像", "注册至黑名单", "更新至黑名单"};
    for (int i = 0; i < 4; ++i) {
        QAction* a = pMenu->addAction(QString::fromUtf8(texts[i]));
        a->setData(ids[i]);
        // The id is copied into the handler because ids may be a temporary array, gone long before
        // the action is chosen.
        QObject::connect(a, &QAction::triggered, pMenu, [run, id = ids[i]] { run(id); });
    }
}

void EnableHitActions(QMenu* pMenu, QListWidget* pList, int nIndex)
{
    const bool onItem = nIndex >= 0 && nIndex < pList->count() && pList->selectedItems().size() <= 1;
    for (QAction* a : pMenu->actions())
        a->setEnabled(onItem);
}

void ShowItemTip(QListWidget* pList, QEvent* e, const std::function<QString(int)>& tipOf)
{
    // The cast holds for a tooltip event alone, so callers must check the type first; its position
    // has to be in viewport coordinates for itemAt.
    auto* he = static_cast<QHelpEvent*>(e);
    QListWidgetItem* item = pList->itemAt(he->pos());
    const QString tip = item ? tipOf(pList->row(item)) : QString();
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(he->globalPos(), tip, pList);
}

void ShowPicture(QWidget* parent, HWND hOwner, QListWidget* pList, int nIndex)
{
    if (nIndex < 0 || nIndex >= pList->count())
        return;
    pList->setCurrentRow(nIndex, QItemSelectionModel::ClearAndSelect);
    CImageViewerDlg viewer(parent);
    viewer.SetOwner(hOwner);
    viewer.DoModal();
}

void PlayRecord(QWidget* parent, const QString& strDevID, int nChanIndex, double dtCapTime)
{
    CPlayBackRecordDlg dlg(parent);
    dlg.SetAlarmSource(strDevID, nChanIndex, dtCapTime);
    dlg.DoModal();
}

void RegPicBlacklist(QWidget* parent, const QString& strDevID, int nChanIndex, DWORD dwFacePicID)
{
    QByteArray picture;
    DWORD len = 0;
    if (!vfacedetect::GetBackgroundPicData(picture, strDevID, dwFacePicID, &len, parent))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CRegPicBlacklistDlg dlg(parent);
    // len is passed rather than picture.size(), which is the buffer's full capacity. picture is
    // declared before dlg and so outlives it.
    dlg.SetPicture(reinterpret_cast<const BYTE*>(picture.constData()), len);
    dlg.SetPicSource(strDevID, nChanIndex);
    dlg.DoModal();
    QApplication::restoreOverrideCursor();
}

void UpdatePicBlacklist(QWidget* parent, const QString& strDevID, int nChanIndex, DWORD dwFacePicID)
{
    QByteArray picture;
    DWORD len = 0;
    if (!vfacedetect::GetBackgroundPicData(picture, strDevID, dwFacePicID, &len, parent))
        return;
    CUpdatePicBlacklistDlg dlg(parent);
    dlg.SetPicture(reinterpret_cast<const BYTE*>(picture.constData()), len);
    dlg.SetSelChannel(strDevID, nChanIndex);
    dlg.DoModal();
}

} // namespace vfacehit
