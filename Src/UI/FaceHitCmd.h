// The commands on a hit of the face search page and of the face-capture history page: the
// picture viewer, the playback of the monitoring point's recordings (also from the live page's
// captures and a match's details), and the capture's scene picture into the blacklist register
// or update dialog.
#pragma once
#include <vplat/wintypes.h>
#include <QString>
#include <functional>

class QEvent;
class QListWidget;
class QMenu;
class QWidget;

namespace vfacehit {

// The hit menu's commands in their order (查看原图, 查看录像, 注册至黑名单, 更新至黑名单) under the ids
// the page gives them; choosing one runs run(id).
void AddHitActions(QMenu* pMenu, const int (&ids)[4], const std::function<void(int)>& run);
// A page's hit menu: its four commands under the page's ids, each run on the row rowOf() gives
// when it is chosen.
template <typename Page, typename RowOf>
void AddPageHitActions(QMenu* pMenu, Page* page, RowOf rowOf)
{
    AddHitActions(pMenu, {Page::ID_SHOW_PICTURE, Page::ID_PLAY_RECORD, Page::ID_REG_BLACKLIST, Page::ID_UPDATE_BLACKLIST},
                  [page, rowOf](int id) {
                      const int row = rowOf();
                      switch (id) {
                      case Page::ID_SHOW_PICTURE: page->ShowPicByFaceIndex(row); break;
                      case Page::ID_PLAY_RECORD: page->PlayRecordByFaceIndex(row); break;
                      case Page::ID_REG_BLACKLIST: page->RegPicBlacklistByFaceIndex(row); break;
                      case Page::ID_UPDATE_BLACKLIST: page->UpdatePicBlacklistByFaceIndex(row); break;
                      default: break;
                      }
                  });
}
// The commands are open only for a click on an item (nIndex) with at most one item chosen.
void EnableHitActions(QMenu* pMenu, QListWidget* pList, int nIndex);
// A tooltip event on the list's viewport: tipOf(row) of the item under the pointer, or no tip
// where there is no item or its tip is empty.
void ShowItemTip(QListWidget* pList, QEvent* e, const std::function<QString(int)>& tipOf);

// Item nIndex of the list becomes the one chosen and the picture viewer opens on it; the viewer
// steps through the list by asking hOwner (WM_GET_ADJACENT_PIC). Nothing for an index off the list.
void ShowPicture(QWidget* parent, HWND hOwner, QListWidget* pList, int nIndex);
// The recordings linked to the monitoring point around the capture time (an OLE date).
void PlayRecord(QWidget* parent, const QString& strDevID, int nChanIndex, double dtCapTime);
// The scene picture of the server's capture into the register dialog (a wait cursor while it
// is open), with the monitoring point as its source; nothing when the picture cannot be had.
void RegPicBlacklist(QWidget* parent, const QString& strDevID, int nChanIndex, DWORD dwFacePicID);
// The same picture into the update dialog, with the monitoring point chosen.
void UpdatePicBlacklist(QWidget* parent, const QString& strDevID, int nChanIndex, DWORD dwFacePicID);

} // namespace vfacehit
